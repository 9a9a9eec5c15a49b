/*
 * Reads arguments against a command's table of options, and builds help and error texts from the
 * same table. One loop, read_arguments, serves both public readers: it hands each option to
 * read_long or read_short and collects the operands. Both store through take, which refuses empty
 * and repeated values. The first failure ends the reading with `error` set. The option parsers
 * further down turn stored text into typed values, and messages reach standard error through
 * report, which escapes control characters.
 */
#include "arguments.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

namespace mervalo::tool {
namespace {

constexpr std::size_t help_width = 80;

// Every command takes -h and --help beside its own options.
constexpr option_spec help_option{"help", 'h', "", "this text"};

// The command's table comes first, so an option of its own called "help" would win over the shared
// one. The result points into that table or at help_option, so the table must outlive it.
const option_spec* option_named(const command_spec& command, std::string_view name) {
    for (const option_spec& option : command.options)
        if (option.name == name) return &option;
    return name == help_option.name ? &help_option : nullptr;
}

const option_spec* option_lettered(const command_spec& command, char letter) {
    for (const option_spec& option : command.options)
        if (option.letter == letter) return &option;
    return letter == help_option.letter ? &help_option : nullptr;
}

std::string unknown_option(const command_spec& command, std::string_view arg) {
    std::vector<std::string> spellings;
    for (const option_spec& option : command.options) spellings.push_back("--" + std::string(option.name));
    spellings.push_back("--help");
    // These are views into `spellings`, which therefore has to be complete before this line and
    // stay unchanged after it.
    std::vector<std::string_view> names(spellings.begin(), spellings.end());
    // "-v" stands for the long option it begins as much as for a misspelt one.
    const std::size_t name = std::min(arg.find_first_not_of('-'), arg.size());
    // The leading dashes are replaced by two, so "-jobs" is compared as "--jobs". An argument of
    // dashes alone leaves no name to compare and gets no suggestion.
    const std::string suggestion =
        name == arg.size() ? std::string() : did_you_mean(nearest("--" + std::string(arg.substr(name)), names));
    return "unknown option '" + std::string(arg) + "'" + suggestion;
}

// One of the tool's own options given after the command word.
std::string misplaced_tool_option(const command_spec& command, const option_spec& option) {
    std::string example = "mervalo --" + std::string(option.name);
    // An option with a value is shown in place before the command word, in the form "mervalo
    // --name VALUE scale ..."; a flag is shown as "mervalo --name" alone.
    if (!option.value.empty()) example.append(" ").append(option.value).append(" ").append(command.name).append(" ...");
    return "--" + std::string(option.name) + " is an option of mervalo itself: it goes before the command (" +
           example + ")";
}

const option_spec* tool_option_named(std::string_view name) {
    for (const option_spec& option : tool_option_table)
        if (option.name == name) return &option;
    return nullptr;
}

std::string needs_value(const option_spec& option, std::string_view spelling) {
    return std::string(spelling) + " needs a value (" + std::string(option.value) + ")";
}

// Records the value of `option`, spelt `spelling` on the command line; false when it is empty or a
// value came before.
bool take(parsed_options& parsed, const option_spec& option, std::string_view spelling, std::string value,
          std::string& error) {
    // An empty `option.value` marks a flag, which arrives here with an empty value by design. For
    // other options this catches "--jobs=" and an empty next argument alike.
    if (!option.value.empty() && value.empty()) {
        error = needs_value(option, spelling);
        return false;
    }
    // Only options with a value may not be repeated. A flag given twice is simply added twice.
    if (const std::string* earlier = parsed.value(option.name); earlier != nullptr && !option.value.empty()) {
        error = std::string(spelling) + " given twice ('" + *earlier + "', then '" + value + "')";
        return false;
    }
    parsed.add(option.name, std::move(value));
    return true;
}

// "--name" or "--name=value"; moves `i` past a value taken from the next argument.
bool read_long(const command_spec& command, std::span<const std::string> args, std::size_t& i,
               parsed_options& parsed, std::string& error) {
    const std::string& arg = args[i];
    // Only the first '=' separates, so "--name=a=b" has the value "a=b". Without one, substr up to
    // npos keeps the whole argument.
    const std::size_t equals = arg.find('=');
    const std::string spelling = arg.substr(0, equals);
    const option_spec* option = option_named(command, std::string_view(spelling).substr(2));
    if (option == nullptr) {
        // An empty command name stands for the tool itself, whose own options cannot be misplaced.
        // For a real command the tool's table is tried before the option is called unknown.
        const option_spec* tool_option = command.name.empty() ? nullptr : tool_option_named(spelling.substr(2));
        error = tool_option ? misplaced_tool_option(command, *tool_option) : unknown_option(command, spelling);
        return false;
    }
    if (equals != std::string::npos) {
        if (option->value.empty()) {
            error = spelling + " takes no value, got '" + arg.substr(equals + 1) + "'";
            return false;
        }
        return take(parsed, *option, spelling, arg.substr(equals + 1), error);
    }
    if (option->value.empty()) return take(parsed, *option, spelling, {}, error);
    if (i + 1 == args.size()) {
        error = needs_value(*option, spelling);
        return false;
    }
    // The next argument is the value even if it starts with a dash. Advancing `i`, which is the
    // index of the loop in read_arguments, keeps it from being read again as an option or operand.
    return take(parsed, *option, spelling, args[++i], error);
}

// "-x", "-xvalue", "-x=value", "-x value" or flags joined, "-qx...".
bool read_short(const command_spec& command, std::span<const std::string> args, std::size_t& i,
                parsed_options& parsed, std::string& error) {
    const std::string& arg = args[i];
    // Flags go on to the next letter, while an option with a value takes the rest and ends the
    // argument. If q is a flag and j takes a value, "-qj4" records q, then j with "4".
    for (std::size_t at = 1; at < arg.size(); ++at) {
        const std::string spelling = {'-', arg[at]};
        const option_spec* option = option_lettered(command, arg[at]);
        if (option == nullptr) {
            // At the first letter the whole argument is quoted, as "-jobs" may be a long option
            // short of a dash. Further on only the letter at fault is named.
            error = unknown_option(command, at == 1 ? std::string_view(arg) : std::string_view(spelling));
            return false;
        }
        if (option->value.empty()) {
            // Without this check the '=' would be taken for the next flag letter and reported as
            // the unknown option "-=".
            if (at + 1 < arg.size() && arg[at + 1] == '=') {
                error = spelling + " takes no value, got '" + arg.substr(at + 2) + "'";
                return false;
            }
            if (!take(parsed, *option, spelling, {}, error)) return false;
            continue;
        }
        // "-j=4" is "-j4", as "--jobs=4" is "--jobs 4".
        if (at + 1 < arg.size()) {
            // "-j=" leaves an empty value here, which take refuses.
            const std::size_t value = arg[at + 1] == '=' ? at + 2 : at + 1;
            return take(parsed, *option, spelling, arg.substr(value), error);
        }
        if (i + 1 == args.size()) {
            error = needs_value(*option, spelling);
            return false;
        }
        return take(parsed, *option, spelling, args[++i], error);
    }
    return true;
}

// `text` wrapped at spaces into lines of at most `width` columns, each after `indent` spaces but
// the first, which continues a line already `first_column` wide.
std::string wrapped(std::string_view text, std::size_t first_column, std::size_t indent) {
    std::string out;
    std::size_t column = first_column;
    bool line_start = true;
    for (std::size_t at = 0; at < text.size();) {
        // The last word has no space after it, so npos is cut down to the end of the text. Runs of
        // spaces yield empty words, which are skipped, so they shrink to one space.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        // At column 70 a word of 9 letters ends at exactly 80 and stays; one of 10 moves down. A
        // word at the start of a line is never moved, so an overlong one stands on a line alone
        // and no empty line comes before it.
        if (!line_start && column + 1 + word.size() > help_width) {
            out.append("\n").append(indent, ' ');
            column = indent;
            line_start = true;
        }
        if (!line_start) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        line_start = false;
    }
    return out;
}

// Built by appending: GCC 12 warns falsely on "--" + std::string(...) here.
std::string label_of(const option_spec& option) {
    // Six columns for two spaces, "-j," and a space. They stay blank for an option without a
    // letter, so the long names line up.
    std::string label(6, ' ');
    if (option.letter != 0) {
        label[2] = '-';
        label[3] = option.letter;
        label[4] = ',';
    }
    label.append("--").append(option.name);
    if (!option.value.empty()) label.append(" ").append(option.value);
    return label;
}

// The arguments as options and operands; with `operand_ends_options`, the first operand ends the
// options as "--" does.
bool read_arguments(const command_spec& command, std::span<const std::string> args, bool operand_ends_options,
                    parsed_options& parsed, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" are operands. Anything else starting with a dash is an
        // option, which also means arg[1] exists below.
        const bool operand = arg.size() < 2 || arg[0] != '-';
        if (arg == "--" || (operand && operand_ends_options)) {
            // "--" itself is dropped, but an operand that ends the options is kept. With
            // `operand_ends_options`, {"-q", "scale", "--tile"} leaves "scale" and "--tile" as
            // operands, unread, for a later pass.
            const std::size_t first = operand ? i : i + 1;
            parsed.operands.insert(parsed.operands.end(), args.begin() + static_cast<std::ptrdiff_t>(first),
                                   args.end());
            return true;
        }
        if (operand) {
            parsed.operands.push_back(arg);
            continue;
        }
        const bool read = arg[1] == '-' ? read_long(command, args, i, parsed, error)
                                        : read_short(command, args, i, parsed, error);
        if (!read) return false;
    }
    return true;
}

}  // namespace

// Null means not given, while a flag that was given yields a pointer to an empty string, so test
// the pointer and not the text. The first entry of a name wins, and the pointer is good only while
// the entry exists.
const std::string* parsed_options::value(std::string_view name) const {
    for (const auto& [given, value] : given_)
        if (given == name) return &value;
    return nullptr;
}

bool read_options(const command_spec& command, std::span<const std::string> args, parsed_options& parsed,
                  std::string& error) {
    return read_arguments(command, args, false, parsed, error);
}

bool read_leading_options(const command_spec& command, std::span<const std::string> args, parsed_options& parsed,
                          std::string& error) {
    return read_arguments(command, args, true, parsed, error);
}

std::string help_text(const command_spec& command) {
    std::string text = "usage: " + std::string(command.usage) + "\n" + std::string(command.description);
    std::vector<option_spec> options(command.options.begin(), command.options.end());
    // Added before the widths are measured, so the help line is aligned with the others and stands
    // last.
    options.push_back(help_option);
    std::size_t column = 0;
    for (const option_spec& option : options) column = std::max(column, label_of(option).size() + 2);
    text += "\noptions:\n";
    for (const option_spec& option : options) {
        const std::string label = label_of(option);
        // `column` is both where the help starts and the indent of its further lines. With a
        // widest label of 14 characters, each help text starts after 16.
        text.append(label).append(column - label.size(), ' ').append(wrapped(option.help, column, column)).append("\n");
    }
    if (!command.notes.empty()) text.append("\n").append(command.notes);
    return text;
}

bool is_help_option(std::string_view arg) { return arg == "-h" || arg == "--help"; }

bool asks_for_help(std::span<const std::string> args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (is_help_option(arg)) return true;
    }
    return false;
}

bool asks_for_help(const command_spec& command, std::span<const std::string> args) {
    parsed_options parsed;
    std::string error;
    // The plain scan finds a separate "-h" even among arguments that are otherwise wrong. The full
    // reading adds joined flags such as "-qh", but only if everything reads without error; its
    // message is dropped here.
    return asks_for_help(args) || (read_options(command, args, parsed, error) && parsed.has(help_option.name));
}

int print_help(const command_spec& command) {
    std::fputs(help_text(command).c_str(), stdout);
    return exit_success;
}

// Makes text fit for one line of a message: control characters and bytes that form no UTF-8
// sequence become visible escapes, other text stays as it is.
std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    // The byte is unsigned so that the shift gives an index from 0 to 15: 0x1B is shown as "\x1b".
    const auto escaped = [&](unsigned char byte) {
        switch (byte) {
            case '\n': shown += "\\n"; break;
            case '\t': shown += "\\t"; break;
            case '\r': shown += "\\r"; break;
            default: shown.append("\\x").append(1, hex[byte >> 4]).append(1, hex[byte & 15]);
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) escaped(byte);
            else shown += static_cast<char>(byte);
            ++at;
            continue;
        }
        // A UTF-8 sequence is kept whole unless it encodes a C1 control (U+0080 to U+009F, C2 80 to
        // C2 9F); any other byte at or above 0x80 is escaped on its own.
        const std::size_t length = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
                                   : byte >= 0xF0 && byte <= 0xF4                                  ? 4
                                                                                                   : 0;
        // A length of 0 means the byte cannot lead a sequence, such as a stray continuation byte.
        // The bounds check has to come before the loop, which reads up to length - 1 bytes ahead.
        bool whole = length != 0 && at + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[at + k]) & 0xC0) == 0x80;
        // `whole` is tested first, as it guarantees that text[at + 1] exists.
        const bool control = whole && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (!whole || control) {
            // Only the lead byte is escaped and the loop goes on at the next one. C2 9B thus comes
            // out as "\xc2", then 9B, which leads nothing, as "\x9b".
            escaped(byte);
            ++at;
            continue;
        }
        shown.append(text.substr(at, length));
        at += length;
    }
    return shown;
}

void report(std::string_view command, std::string_view message) {
    // The closing newline is added after printable, which would turn it into a visible "\n". Only
    // the message is escaped, not the command.
    const std::string line = "mervalo" + std::string(command.empty() ? "" : " ") + std::string(command) + ": " +
                             printable(message) + "\n";
    std::fputs(line.c_str(), stderr);
}

std::string see_help(std::string_view command) {
    return command.empty() ? "; see 'mervalo --help'" : "; see 'mervalo " + std::string(command) + " --help'";
}

int usage_error(std::string_view command, std::string_view message) {
    report(command, std::string(message) + see_help(command));
    return exit_usage;
}

bool parse_edge_option(std::string_view value, edge_policy& edges, std::string& error) {
    const std::optional<edge_policy> parsed = parse_edge_policy(value);
    if (!parsed) {
        error = "--edge expects clamp, wrap or a colour '#RRGGBB', got '" + std::string(value) + "'";
        return false;
    }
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
    // `count` is compared only once parse_count has accepted the text. With `largest` 64, "65"
    // fails here although `count` already holds 65, so use it only after true.
    if (!parse_count(value, max_digits, count) || count > largest) {
        error = std::string(option) + " expects a whole number from 1 to " + std::to_string(largest) + ", got '" +
                std::string(value) + "'";
        return false;
    }
    return true;
}

bool parse_memory_option(std::string_view value, std::uint64_t& bytes, std::string& error) {
    static constexpr std::string_view units = "KMG";
    std::string_view digits = value;
    // The position in `units` gives the shift: K is 0 and shifts by 10, M by 20, G by 30, in
    // either case of letter. A last character that is no unit gives npos and stays among the
    // digits. back() must not be called on an empty value.
    const std::size_t unit =
        digits.empty() ? std::string_view::npos
                       : units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back()))));
    if (unit != std::string_view::npos) digits.remove_suffix(1);
    const unsigned shift = unit == std::string_view::npos ? 0 : 10 * static_cast<unsigned>(unit + 1);
    // Refuses a unit without digits, "1KB" (B is no unit, so the K remains among the digits),
    // signs, spaces, and zero in any spelling, such as "00M".
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
        digits.find_first_not_of('0') == std::string_view::npos) {
        error = "--memory expects a whole number of bytes with an optional K, M or G, got '" + std::string(value) + "'";
        return false;
    }
    // The count in its unit, checked digit by digit against the most that 64 bits of bytes hold.
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max() >> shift;
    std::uint64_t count = 0;
    for (const char digit : digits) {
        const auto next = static_cast<std::uint64_t>(digit - '0');
        // Tested before multiplying, since the product itself could wrap. With G, `largest` is
        // 17179869183: after 1717986918 a 3 still passes, as (17179869183 - 3) / 10 is 1717986918,
        // but a 4 gives 1717986917 and fails.
        if (count > (largest - next) / 10) {
            error = "--memory " + std::string(value) + " is more bytes than the tool counts (at most " +
                    std::to_string(largest) + (unit == std::string_view::npos ? "" : std::string(1, units[unit])) + ")";
            return false;
        }
        count = count * 10 + next;
    }
    // No bits are lost, as `count` is at most the 64-bit maximum shifted down by the same amount:
    // "2K" gives 2048.
    bytes = count << shift;
    return true;
}

bool parse_compression_option(std::string_view value, png_compression& level, std::string& error) {
    static constexpr std::pair<std::string_view, png_compression> levels[] = {
        {"fast", png_compression::fast}, {"default", png_compression::standard}, {"small", png_compression::small}};
    // The word "default" selects png_compression::standard. Without a match `level` keeps its
    // value.
    for (const auto& [name, meaning] : levels) {
        if (same_in_any_case(value, name)) {
            level = meaning;
            return true;
        }
    }
    error = "--compression expects fast, default or small, got '" + std::string(value) + "'";
    return false;
}

bool parse_grid_options(const parsed_options& parsed, request& work, bool& find_grid, std::string& error) {
    // An option that was not given is passed on as null, not as an empty string.
    return parse_grid_options(parsed.value("tile"), parsed.value("tile-gap"), work, find_grid, error);
}

bool parse_palette_option(std::string_view value, palette_mapping& palette, std::string& error) {
    // "source" is the one word accepted, in any case of letters; anything else leaves `palette`
    // unchanged.
    if (!same_in_any_case(value, "source")) {
        error = "--palette expects source, got '" + std::string(value) + "'";
        return false;
    }
    palette = palette_mapping::nearest_source;
    return true;
}

}  // namespace mervalo::tool
