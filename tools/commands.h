// The subcommands `list` and `scale`, and the parser of -f filter chains.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "plugin.h"
#include "upscale.h"

namespace mervalo::tool {

// The most threads -j takes.
inline constexpr std::uint64_t max_jobs = 1024;

// "hq2x,hq2x": the filters in order, or nullopt with `error` naming the first unknown one.
std::optional<std::vector<filter_info>> parse_filter_chain(const plugin& filters, std::string_view text,
                                                           std::string& error);

int run_list(const plugin& filters, std::span<const std::string> args);
int run_scale(const plugin& filters, std::span<const std::string> args);

}  // namespace mervalo::tool
