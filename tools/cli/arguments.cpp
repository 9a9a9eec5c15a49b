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
    std::vector<std::string_view> names(spellings.begin(), spellings.end());
    // "-v" stands for the long option it begins as much as for a misspelt one.
    const std::size_t name = std::min(arg.find_first_not_of('-'), arg.size());
    const std::string suggestion =
        name == arg.size() ? std::string() : did_you_mean(nearest("--" + std::string(arg.substr(name)), names));
    return "unknown option '" + std::string(arg) + "'" + suggestion;
}

// Records the value of `option`, spelt `spelling` on the command line; false when a value came before.
bool take(parsed_options& parsed, const option_spec& option, std::string_view spelling, std::string value,
          std::string& error) {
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
    const std::size_t equals = arg.find('=');
    const std::string spelling = arg.substr(0, equals);
    const option_spec* option = option_named(command, std::string_view(spelling).substr(2));
    if (option == nullptr) {
        error = unknown_option(command, spelling);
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
        error = spelling + " needs a value";
        return false;
    }
    return take(parsed, *option, spelling, args[++i], error);
}

// "-x", "-xvalue", "-x value" or flags joined, "-qx...".
bool read_short(const command_spec& command, std::span<const std::string> args, std::size_t& i,
                parsed_options& parsed, std::string& error) {
    const std::string& arg = args[i];
    for (std::size_t at = 1; at < arg.size(); ++at) {
        const std::string spelling = {'-', arg[at]};
        const option_spec* option = option_lettered(command, arg[at]);
        if (option == nullptr) {
            error = unknown_option(command, at == 1 ? std::string_view(arg) : std::string_view(spelling));
            return false;
        }
        if (option->value.empty()) {
            if (at + 1 < arg.size() && arg[at + 1] == '=') {
                error = spelling + " takes no value, got '" + arg.substr(at + 2) + "'";
                return false;
            }
            if (!take(parsed, *option, spelling, {}, error)) return false;
            continue;
        }
        if (at + 1 < arg.size()) return take(parsed, *option, spelling, arg.substr(at + 1), error);
        if (i + 1 == args.size()) {
            error = spelling + " needs a value";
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
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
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

}  // namespace

const std::string* parsed_options::value(std::string_view name) const {
    for (const auto& [given, value] : given_)
        if (given == name) return &value;
    return nullptr;
}

bool read_options(const command_spec& command, std::span<const std::string> args, parsed_options& parsed,
                  std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            parsed.operands.insert(parsed.operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            return true;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        const bool read = arg[1] == '-' ? read_long(command, args, i, parsed, error)
                                        : read_short(command, args, i, parsed, error);
        if (!read) return false;
    }
    return true;
}

std::string help_text(const command_spec& command) {
    std::string text = "usage: " + std::string(command.usage) + "\n" + std::string(command.description);
    std::vector<option_spec> options(command.options.begin(), command.options.end());
    options.push_back(help_option);
    std::size_t column = 0;
    for (const option_spec& option : options) column = std::max(column, label_of(option).size() + 2);
    text += "\noptions:\n";
    for (const option_spec& option : options) {
        const std::string label = label_of(option);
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
    return asks_for_help(args) || (read_options(command, args, parsed, error) && parsed.has(help_option.name));
}

int print_help(const command_spec& command) {
    std::fputs(help_text(command).c_str(), stdout);
    return exit_success;
}

void report(std::string_view command, std::string_view message) {
    std::fprintf(stderr, "mervalo%s%.*s: %.*s\n", command.empty() ? "" : " ", static_cast<int>(command.size()),
                 command.data(), static_cast<int>(message.size()), message.data());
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
    unsigned shift = 0;
    if (!digits.empty() && units.find(digits.back()) != std::string_view::npos) {
        shift = 10 * static_cast<unsigned>(units.find(digits.back()) + 1);
        digits.remove_suffix(1);
    }
    // At most 12 digits: 999 TiB in K, far beyond any machine, and no overflow in G.
    if (!parse_count(digits, 12, bytes)) {
        error = "--memory expects a whole number of bytes with an optional K, M or G, got '" + std::string(value) + "'";
        return false;
    }
    bytes <<= shift;
    return true;
}

bool parse_compression_option(std::string_view value, png_compression& level, std::string& error) {
    static constexpr std::pair<std::string_view, png_compression> levels[] = {
        {"fast", png_compression::fast}, {"default", png_compression::standard}, {"small", png_compression::small}};
    for (const auto& [name, meaning] : levels) {
        if (same_in_any_case(value, name)) {
            level = meaning;
            return true;
        }
    }
    error = "--compression expects fast, default or small, got '" + std::string(value) + "'";
    return false;
}

}  // namespace mervalo::tool
