// The -f option's chain of filters, which every command that renders reads the same way.
#include <algorithm>

#include "commands.h"

namespace mervalo::tool {
namespace {

// "hq2x,hq2x gives 4x" for "hq4x": the name with its scale replaced by scales of existing filters
// whose product it is.
std::string chain_for_scale(const plugin& filters, std::string_view name) {
    // Only the first digit from 2 to 9 is taken as the scale, and an x must follow it; setting bit
    // 0x20 lets an X pass too.
    const std::size_t digit = name.find_first_of("23456789");
    if (digit == std::string_view::npos || digit + 1 == name.size() || (name[digit + 1] | 0x20) != 'x') return {};
    // Indexed by the digit itself: 4 splits into 2 and 2, 6 into 2 and 3, 8 into three 2s and 9
    // into two 3s. An empty entry, as for 5 or 7, leads to no suggestion.
    static constexpr std::string_view factors[] = {"", "", "", "", "22", "", "23", "", "222", "33"};
    std::string chain;
    for (const char factor : factors[name[digit] - '0']) {
        std::string member(name);
        member[digit] = factor;
        // A single missing member drops the whole suggestion.
        if (!filters.find(member)) return {};
        chain += (chain.empty() ? "" : ",") + member;
    }
    return chain.empty() ? chain : chain + " gives " + name[digit] + "x";
}

std::string unknown_filter(const plugin& filters, std::string_view name) {
    std::string message = "unknown filter '" + std::string(name) + "'";
    if (const std::string chain = chain_for_scale(filters, name); !chain.empty()) return message + " (" + chain + ")";
    std::vector<std::string> spellings;
    for (const filter_info& filter : filters.filters()) spellings.push_back(command_line_name(filter));
    // These views point into spellings, so it must be complete by now; growing it afterwards could
    // leave them dangling.
    const std::vector<std::string_view> names(spellings.begin(), spellings.end());
    const std::string suggestion = did_you_mean(nearest(name, names));
    return message + (suggestion.empty() ? " (`mervalo list` shows the filters)" : suggestion);
}

}  // namespace

std::optional<std::vector<filter_info>> parse_filter_chain(const plugin& filters, std::string_view text,
                                                           std::string& error) {
    std::vector<filter_info> chain;
    // start may equal the size, so that empty text or a trailing comma still yields a member:
    // "hq2x," has a second pass with start 5 and an empty name, reported as member 2. After the
    // last member start is past the size, which ends the loop.
    for (std::size_t start = 0, member = 1; start <= text.size(); ++member) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string_view name = text.substr(start, end - start);
        start = end + 1;
        const std::optional<filter_info> filter = filters.find(name);
        if (!filter) {
            error = name.find_first_not_of(" \t") == std::string_view::npos
                        ? "empty filter name: member " + std::to_string(member) + " of the chain '" +
                              std::string(text) + "'"
                        : unknown_filter(filters, name);
            return std::nullopt;
        }
        chain.push_back(*filter);
    }
    return chain;
}

}  // namespace mervalo::tool
