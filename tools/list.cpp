/*
 * Prints one table row for each filter of the loaded plug-in, with its margin and minimum size
 * turned into short text in which "-" stands for none.
 */
#include <cstdio>
#include <string>

#include "commands.h"

namespace mervalo::tool {
namespace {

constexpr const char* list_usage =
    "usage: mervalo list\n"
    "\n"
    "Lists the plug-in's filters: id, name, scale, the margin of source pixels the filter reads\n"
    "around the image (columns left and right, rows above and below) and its minimum source size.\n"
    "The tool builds that margin itself (see `mervalo scale --edge`) and extends smaller images, so\n"
    "every filter takes every image.\n";

// Margins of 2, 2, 1 and 1 give "2 2 1 1", in the order of the table's heading: left, right,
// above, below.
std::string margin_of(const filter_info& filter) {
    if (filter.margin_left + filter.margin_right + filter.margin_above + filter.margin_below == 0) return "-";
    return std::to_string(filter.margin_left) + " " + std::to_string(filter.margin_right) + " " +
           std::to_string(filter.margin_above) + " " + std::to_string(filter.margin_below);
}

std::string minimum_of(const filter_info& filter) {
    // A minimum of 1 restricts nothing, so only larger values are shown: 3 by 3 gives "3x3", width
    // 1 with height 4 gives "height 4".
    if (filter.min_width > 1 && filter.min_height > 1)
        return std::to_string(filter.min_width) + "x" + std::to_string(filter.min_height);
    if (filter.min_height > 1) return "height " + std::to_string(filter.min_height);
    if (filter.min_width > 1) return "width " + std::to_string(filter.min_width);
    return "-";
}

}  // namespace

int run_list(const plugin& filters, std::span<const std::string> args) {
    // The command takes no arguments, so only the first is looked at: it either asks for help or
    // is refused.
    if (!args.empty()) {
        if (is_help_option(args.front())) return print_help(list_usage);
        report("list", "unexpected argument '" + args.front() + "'");
        return exit_usage;
    }
    // The widths must match those of the row format below; there "%4ux" fills the five columns of
    // "scale" with four digits and the "x".
    std::printf("%3s  %-12s %5s  %-16s %s\n", "id", "name", "scale", "margin (l r a b)", "minimum");
    for (const filter_info& filter : filters.filters())
        std::printf("%3u  %-12s %4ux  %-16s %s\n", unsigned(filter.id), filter.name.c_str(), unsigned(filter.scale),
                    margin_of(filter).c_str(), minimum_of(filter).c_str());
    return exit_success;
}

}  // namespace mervalo::tool
