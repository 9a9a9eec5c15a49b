// The subcommands `list` and `scale`.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "plugin.h"
#include "request.h"

namespace mervalo::tool {

// The most threads -j takes.
inline constexpr std::uint64_t max_jobs = 1024;

int run_list(const plugin& filters, std::span<const std::string> args);
int run_scale(const plugin& filters, std::span<const std::string> args);

}  // namespace mervalo::tool
