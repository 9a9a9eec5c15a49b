// `mervalo`: the command-line host of the filter plug-in.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "compare.h"
#include "descriptors.h"
#include "output_file.h"
#include "pipe.h"
#include "plugin.h"

namespace {

using namespace mervalo::tool;

constexpr command_spec tool_command = {
    "",
    "mervalo [--plugin PATH] COMMAND [ARGS...]\n",
    "Pixel-art magnification filters for PNG images and raw video frames.\n"
    "\n"
    "commands:\n"
    "  list      the filters, with their scale, margin and minimum size\n"
    "  scale     magnify PNG images with a filter or a chain of filters\n"
    "  compare   render one image with every filter into an HTML gallery\n"
    "  pipe      magnify raw 32-bit video frames from stdin to stdout\n"
    "  help      this text, or `mervalo help COMMAND` for a command's\n",
    tool_option_table,
    "`mervalo COMMAND --help` describes a command. The tool's options go before the\n"
    "command. Every command takes its options as --name VALUE, --name=VALUE,\n"
    "-x VALUE, -xVALUE or -x=VALUE, flags joined (-qj4), and '--' before operands\n"
    "that begin with '-'.\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  some inputs failed, the others were written (when all fail: the first's)\n"
    "  2  usage error: bad option or value, unknown filter or command\n"
    "  3  the plug-in could not be loaded\n"
    "  4  input error: unreadable, not a PNG, truncated or corrupt, too large\n"
    "  5  output error: unwritable path or standard output, would overwrite an input\n",
};

using command_fn = int (*)(const plugin&, std::span<const std::string>);

struct command {
    std::string_view name;
    command_fn run;
};

constexpr command commands[] = {
    {"list", run_list},
    {"scale", run_scale},
    {"compare", run_compare},
    {"pipe", run_pipe},
};

const command* command_named(std::string_view name) {
    for (const command& candidate : commands)
        if (candidate.name == name) return &candidate;
    return nullptr;
}

// The first word is no command: a misspelt one.
int unknown_command(std::string_view word) {
    std::vector<std::string_view> names = {"help"};
    for (const command& candidate : commands) names.push_back(candidate.name);
    return usage_error("", "unknown command '" + std::string(word) + "'" + did_you_mean(nearest(word, names)));
}

// `mervalo help [COMMAND]`, `mervalo --help [COMMAND]`: the tool's help or a command's.
int help_about(std::span<const std::string> words) {
    if (words.size() > 1) return usage_error("", "unexpected argument '" + words[1] + "' after help " + words[0]);
    if (words.empty() || words[0] == "help" || is_help_option(words[0])) return print_help(tool_command);
    const command* chosen = command_named(words[0]);
    if (chosen == nullptr) return unknown_command(words[0]);
    const std::string help = "--help";
    return chosen->run(plugin{}, {&help, 1});
}

// What was written to standard output reached it: a failure there is exit_output with a message,
// unless the command failed first (and said so).
int with_output_checked(std::string_view command, int code) {
    const bool flushed = std::fflush(stdout) == 0;
    const int failure = errno;
    if ((flushed && std::ferror(stdout) == 0) || code != exit_success) return code;
    // A text longer than the stream's buffer is written past it at once, and the write that failed
    // left its reason in errno with nothing left to flush.
    const std::string reason = failure == 0 ? std::string() : ": " + std::string(std::strerror(failure));
    report(command, "cannot write to standard output" + reason);
    return exit_output;
}

// The plug-in the options, the environment or the default places name; a one-line `error` without one.
std::optional<plugin> load_plugin(const std::string& option, const char* argv0, std::string& error) {
    const char* variable = std::getenv("MERVALO_PLUGIN");
    if (option.empty() && (variable == nullptr || *variable == '\0')) {
        const std::vector<std::string> places = plugin::default_places(argv0);
        if (std::none_of(places.begin(), places.end(), [](const std::string& place) {
                std::error_code failure;
                return std::filesystem::exists(place, failure);
            })) {
            error = "cannot find the filter plug-in: tried";
            for (const std::string& place : places) error += (place == places.front() ? " " : ", ") + place;
            error += "; give one with --plugin PATH or MERVALO_PLUGIN=PATH";
            return std::nullopt;
        }
    }
    return plugin::load(plugin::locate(option, argv0), error);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: no file may take the number of a closed standard descriptor.
    if (!open_standard_descriptors()) return exit_output;
    // A reader that goes away is a write error (exit 5 with a message), not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    remove_temporaries_on_signals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    parsed_options tool;
    std::string error;
    if (!read_leading_options(tool_command, args, tool, error)) return usage_error("", error);
    const std::vector<std::string>& words = tool.operands;
    if (tool.has("help") || (!words.empty() && words[0] == "help")) {
        const std::size_t skipped = tool.has("help") ? 0 : 1;
        return with_output_checked("", help_about(std::span(words).subspan(skipped)));
    }
    if (tool.has("version")) {
        if (!words.empty()) return usage_error("", "unexpected argument '" + words[0] + "' after --version");
        std::puts("mervalo " MERVALO_VERSION);
        return with_output_checked("", exit_success);
    }
    if (words.empty())
        return usage_error("", "no command (usage: " + std::string(tool_command.usage.substr(0, tool_command.usage.size() - 1)) + ")");
    const command* chosen = command_named(words[0]);
    if (chosen == nullptr) return unknown_command(words[0]);
    const std::span<const std::string> command_args = std::span(words).subspan(1);

    const std::string* plugin_path = tool.value("plugin");
    std::optional<plugin> filters = load_plugin(plugin_path ? *plugin_path : std::string(), argv[0], error);
    if (!filters) {
        // A command's help does not need the filters.
        if (asks_for_help(command_args)) return with_output_checked(chosen->name, chosen->run(plugin{}, command_args));
        report("", error);
        return exit_plugin;
    }
    return with_output_checked(chosen->name, chosen->run(*filters, command_args));
}
