// What every subcommand's command line shares: exit codes, help, messages and option values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// "-h" or "--help".
bool is_help_option(std::string_view arg);

// Whether a help option stands before the first "--".
bool asks_for_help(std::span<const std::string> args);

// Writes `usage` to standard output; returns exit_success.
int print_help(const char* usage);

// "mervalo COMMAND: message" on standard error.
void report(std::string_view command, std::string_view message);

// Reports `message`, then writes `usage` to standard error; returns exit_usage.
int usage_error(std::string_view command, std::string_view message, const char* usage);

// A positive decimal number of at most `max_digits` digits (at most 19, so that it fits).
bool parse_count(std::string_view text, std::size_t max_digits, std::uint64_t& value);

// The value of the option args[i]: the next argument, which `i` moves on to. Without one, nullopt
// with `error` saying so.
std::optional<std::string> option_value(std::span<const std::string> args, std::size_t& i, std::string& error);

// "clamp", "wrap" or "#RRGGBB".
std::optional<edge_policy> parse_edge_policy(std::string_view text);

// The values of --edge, --max-pixels and of an option counting from 1 to `largest`: false with
// `error` naming the option and what it expects.
bool parse_edge_option(std::string_view value, edge_policy& edges, std::string& error);
bool parse_max_pixels_option(std::string_view value, std::size_t max_digits, std::uint64_t& max_pixels,
                             std::string& error);
bool parse_count_option(std::string_view option, std::string_view value, std::size_t max_digits,
                        std::uint64_t largest, std::uint64_t& count, std::string& error);

}  // namespace mervalo::tool
