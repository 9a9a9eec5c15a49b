// The subcommands `list` and `scale`, and what the command line shares.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin.h"
#include "upscale.h"

namespace mervalo::tool {

// Exit codes of every subcommand.
enum exit_code : int {
    exit_success = 0,
    exit_some_failed = 1,  // some inputs failed, the others were written
    exit_usage = 2,        // bad option or value, unknown filter
    exit_plugin = 3,       // the plug-in could not be loaded
    exit_input = 4,        // unreadable, not a PNG, corrupt, too large
    exit_output = 5,       // unwritable path, would overwrite an input
};

// "hq2x,hq2x": the filters in order, or nullopt with `error` naming the first unknown one.
std::optional<std::vector<filter_info>> parse_filter_chain(const plugin& filters, std::string_view text,
                                                           std::string& error);

// "clamp", "wrap" or "#RRGGBB".
std::optional<edge_policy> parse_edge_policy(std::string_view text);

int run_list(const plugin& filters, std::span<const std::string> args);
int run_scale(const plugin& filters, std::span<const std::string> args);

}  // namespace mervalo::tool
