/*
 * Turns raw command-line strings into checked values, and writes the messages and exit codes that
 * go with them. The bare parsers judge the whole text and answer with false or nullopt. The
 * functions with an `error` parameter put the failure into words but leave printing to their
 * caller. Help that was asked for goes to standard output, complaints go to standard error.
 */
#include "arguments.h"

#include <cstdio>

namespace mervalo::tool {

bool is_help_option(std::string_view arg) { return arg == "-h" || arg == "--help"; }

bool asks_for_help(std::span<const std::string> args) {
    // What follows "--" is no option, so {"--", "-h"} gives false while {"-h", "--"} gives true.
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (is_help_option(arg)) return true;
    }
    return false;
}

int print_help(const char* usage) {
    std::fputs(usage, stdout);
    return exit_success;
}

void report(std::string_view command, std::string_view message) {
    // A string_view need not end in a null character, so each is printed with its length as the
    // precision, which printf takes as an int.
    std::fprintf(stderr, "mervalo %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
                 static_cast<int>(message.size()), message.data());
}

int usage_error(std::string_view command, std::string_view message, const char* usage) {
    report(command, message);
    std::fputs(usage, stderr);
    return exit_usage;
}

bool parse_count(std::string_view text, std::size_t max_digits, std::uint64_t& value) {
    // The digit limit is what prevents overflow: 19 nines still fit 64 bits, 20 may not. Leading
    // zeros count towards it.
    if (text.empty() || text.size() > max_digits) return false;
    value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    // Zero is refused, "000" as well. `value` has been written by then, so it counts only after
    // true.
    return value > 0;
}

std::optional<std::string> option_value(std::span<const std::string> args, std::size_t& i, std::string& error) {
    // The next argument is taken whatever it looks like, even with a leading dash. `i` ends on the
    // value, so a caller's loop steps past it.
    if (i + 1 == args.size()) {
        error = args[i] + " needs a value";
        return std::nullopt;
    }
    return args[++i];
}

std::optional<edge_policy> parse_edge_policy(std::string_view text) {
    if (text == "clamp") return edge_policy{edge_policy::mode::clamp, 0};
    if (text == "wrap") return edge_policy{edge_policy::mode::wrap, 0};
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint32_t colour = 0;
    for (const char digit : text.substr(1)) {
        const int value = digit >= '0' && digit <= '9'   ? digit - '0'
                          : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                          : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                         : -1;
        if (value < 0) return std::nullopt;
        // Four bits a digit, first digit highest: "#FF8000" becomes 0xFF8000, with the top eight
        // bits zero.
        colour = colour << 4 | static_cast<std::uint32_t>(value);
    }
    return edge_policy{edge_policy::mode::colour, colour};
}

bool parse_edge_option(std::string_view value, edge_policy& edges, std::string& error) {
    const std::optional<edge_policy> parsed = parse_edge_policy(value);
    if (!parsed) {
        error = "--edge expects clamp, wrap or a colour '#RRGGBB', got '" + std::string(value) + "'";
        return false;
    }
    // Assigned only on success, so a rejected value leaves the caller's policy as it was.
    edges = *parsed;
    return true;
}

bool parse_max_pixels_option(std::string_view value, std::size_t max_digits, std::uint64_t& max_pixels,
                             std::string& error) {
    if (!parse_count(value, max_digits, max_pixels)) {
        error = "--max-pixels expects a positive whole number, got '" + std::string(value) + "'";
        return false;
    }
    return true;
}

bool parse_count_option(std::string_view option, std::string_view value, std::size_t max_digits,
                        std::uint64_t largest, std::uint64_t& count, std::string& error) {
    if (!parse_count(value, max_digits, count) || count > largest) {
        error = std::string(option) + " expects a whole number from 1 to " + std::to_string(largest) + ", got '" +
                std::string(value) + "'";
        return false;
    }
    return true;
}

}  // namespace mervalo::tool
