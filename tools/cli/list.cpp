/*
 * Prints the loaded filters as a table on standard output, one row each in the plug-in's order.
 * Arguments are checked before the first row is printed, and main flushes the output and reports a
 * failed write afterwards.
 */
#include <cstdio>
#include <string>

#include "commands.h"

namespace mervalo::tool {
namespace {

constexpr command_spec list_command = {
    "list",
    "mervalo list\n",
    "Lists the plug-in's filters: id, name, scale, the margin of source pixels the\n"
    "filter reads around the image (columns left and right, rows above and below)\n"
    "and its minimum source size. The tool builds that margin itself (see `mervalo\n"
    "scale --edge`) and extends smaller images, so every filter takes every image.\n",
    {},
    {},
};

// The order matches the heading's "l r a b". Zeros are kept when another side has a margin, as in
// "2 2 0 1".
std::string margin_of(const filter_info& filter) {
    if (filter.margin_left + filter.margin_right + filter.margin_above + filter.margin_below == 0) return "-";
    return std::to_string(filter.margin_left) + " " + std::to_string(filter.margin_right) + " " +
           std::to_string(filter.margin_above) + " " + std::to_string(filter.margin_below);
}

// A minimum of 1 demands nothing, so 4 by 1 gives "width 4".
std::string minimum_of(const filter_info& filter) {
    if (filter.min_width > 1 && filter.min_height > 1)
        return std::to_string(filter.min_width) + "x" + std::to_string(filter.min_height);
    if (filter.min_height > 1) return "height " + std::to_string(filter.min_height);
    if (filter.min_width > 1) return "width " + std::to_string(filter.min_width);
    return "-";
}

}  // namespace

int run_list(const plugin& filters, std::span<const std::string> args) {
    // Help comes before `filters` is used, because main passes an empty plug-in when only help is
    // wanted.
    if (asks_for_help(list_command, args)) return print_help(list_command);
    parsed_options parsed;
    std::string error;
    if (!read_options(list_command, args, parsed, error)) return usage_error(list_command.name, error);
    if (!parsed.operands.empty())
        return usage_error(list_command.name, "unexpected argument '" + parsed.operands.front() + "'");
    // Widths must match the rows below: "%4ux" fills the same five columns as "%5s".
    std::printf("%3s  %-12s %5s  %-16s %s\n", "id", "name", "scale", "margin (l r a b)", "minimum");
    for (const filter_info& filter : filters.filters())
        std::printf("%3u  %-12s %4ux  %-16s %s\n", unsigned(filter.id), filter.name.c_str(), unsigned(filter.scale),
                    margin_of(filter).c_str(), minimum_of(filter).c_str());
    return exit_success;
}

}  // namespace mervalo::tool
