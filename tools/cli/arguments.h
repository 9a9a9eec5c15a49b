// What every subcommand's command line shares: exit codes, the option reader and its help text,
// messages, suggestions and option values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grid.h"
#include "png_io.h"
#include "request.h"
#include "suggestions.h"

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

// One option of a command: --name, and -letter when it has one. An option with a value name takes
// one value (given once); one without is a flag.
struct option_spec {
    std::string_view name;
    char letter = 0;
    std::string_view value;
    std::string_view help;
};

// A command's command line, declared once: the help text and the reader both come from it.
struct command_spec {
    std::string_view name;         // "scale"; empty for the tool itself
    std::string_view usage;        // the synopsis lines after "usage: ", each ending in '\n'
    std::string_view description;  // the paragraphs between the synopsis and the options
    std::span<const option_spec> options;
    std::string_view notes;        // the text after the options (examples)
};

// What a command line holds: the operands in order and the value of every option given (empty
// for a flag), by the option's name.
class parsed_options {
public:
    std::vector<std::string> operands;

    bool has(std::string_view name) const { return value(name) != nullptr; }
    const std::string* value(std::string_view name) const;
    void add(std::string_view name, std::string value) { given_.emplace_back(name, std::move(value)); }

private:
    std::vector<std::pair<std::string_view, std::string>> given_;
};

// The options of the tool itself, which stand before the command word.
inline constexpr option_spec tool_option_table[] = {
    {"plugin", 0, "PATH",
     "the filter library to load (default: $MERVALO_PLUGIN, else the libmervalo.so beside the binary, in the "
     "build or the install tree)"},
    {"version", 0, "", "the tool's version"},
};

// Reads `args` by the command's options: --name value, --name=value, -x value, -xvalue, -x=value,
// flags joined (-qx), "-" and everything after "--" as operands. False with `error` on an unknown
// option (naming the nearest, or telling that one of the tool's own goes before the command), a
// missing or empty value, a value given to a flag, or an option given twice.
bool read_options(const command_spec& command, std::span<const std::string> args, parsed_options& parsed,
                  std::string& error);

// The same for the options before a command word: the first operand ends them, and it and every
// argument after it are operands.
bool read_leading_options(const command_spec& command, std::span<const std::string> args, parsed_options& parsed,
                          std::string& error);

// The command's help: the usage, the description, the options (-h, --help among them) with their
// help wrapped within 80 columns, and the notes.
std::string help_text(const command_spec& command);

// "-h" or "--help".
bool is_help_option(std::string_view arg);

// Whether a help option stands before the first "--".
bool asks_for_help(std::span<const std::string> args);

// The same, also for -h joined to other flags of the command (-qh).
bool asks_for_help(const command_spec& command, std::span<const std::string> args);

// Writes the command's help to standard output; returns exit_success.
int print_help(const command_spec& command);

// `text` with every control character shown as an escape (\n, \t, \r, \x1b, and \xHH for the
// other C0 and C1 controls, DEL and bytes that are not UTF-8), so that a file name cannot break a
// message's line or reach the terminal as a command; other UTF-8 characters stay as they are.
std::string printable(std::string_view text);

// "mervalo COMMAND: message" on standard error, as one line: the message (and every name in it)
// goes through printable.
void report(std::string_view command, std::string_view message);

// "; see 'mervalo COMMAND --help'", which every usage error ends with.
std::string see_help(std::string_view command);

// "mervalo COMMAND: message; see 'mervalo COMMAND --help'" as one line; returns exit_usage.
int usage_error(std::string_view command, std::string_view message);

// The default of --max-pixels in the help texts, as text.
#define MERVALO_DEFAULT_MAX_PIXELS "67108864"

constexpr std::uint64_t decimal_value(std::string_view digits) {
    std::uint64_t value = 0;
    for (const char digit : digits) value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    return value;
}
static_assert(decimal_value(MERVALO_DEFAULT_MAX_PIXELS) == default_max_pixels);

// The help of --compression, which every command that writes PNG takes.
#define COMPRESSION_HELP                                                                            \
    "how hard the PNG encoder works: fast (larger files, quickest), default, or small (smallest "    \
    "files, slowest)"

// The value of --compression: fast, default or small.
bool parse_compression_option(std::string_view value, png_compression& level, std::string& error);

// The values of --edge, --max-pixels and of an option counting from 1 to `largest`: false with
// `error` naming the option and what it expects.
bool parse_edge_option(std::string_view value, edge_policy& edges, std::string& error);
bool parse_max_pixels_option(std::string_view value, std::size_t max_digits, std::uint64_t& max_pixels,
                             std::string& error);
// A whole number of bytes with an optional K, M or G in either case (powers of 1024): "512M", "2g".
// False with `error` naming --memory otherwise, and for more bytes than 64 bits count.
bool parse_memory_option(std::string_view value, std::uint64_t& bytes, std::string& error);
bool parse_count_option(std::string_view option, std::string_view value, std::size_t max_digits,
                        std::uint64_t largest, std::uint64_t& count, std::string& error);

// The help of the grid's options, which scale and compare take.
#define TILE_HELP                                                                                   \
    "render every WxH cell of a sprite sheet or tileset as an image of its own, with its own edges by "  \
    "--edge; +X+Y places the first cell (default +0+0); a cell cut by the right or bottom edge is "     \
    "rendered alone if it is as large as the filters need, else by nearest neighbour, as are the "      \
    "pixels outside every cell; 'auto' finds the grid from lines of one colour or transparent gutters "  \
    "and prints it"
#define TILE_GAP_HELP "pixels between the cells of --tile: one number for both ways, or GXxGY"
#define PALETTE_HELP                                                                                \
    "'source': map every pixel of the result to the nearest entry of the input's palette (the least "    \
    "sum of squared differences of red, green, blue and alpha, ties to the lower index; fully "          \
    "transparent pixels to the first fully transparent entry) and write a palette PNG; gives up the "     \
    "filter's exact colours"

// The grid of --tile (WxH, WxH+X+Y or auto) and --tile-gap into `work`, `find_grid` set for auto:
// false with `error` naming the option and its value.
bool parse_grid_options(const parsed_options& parsed, request& work, bool& find_grid, std::string& error);

// The value of --palette: source.
bool parse_palette_option(std::string_view value, palette_mapping& palette, std::string& error);

}  // namespace mervalo::tool
