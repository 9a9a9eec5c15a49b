// `mervalo`: the command-line host of the filter plug-in.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "compare.h"
#include "output_file.h"
#include "pipe.h"
#include "plugin.h"

namespace {

using namespace mervalo::tool;

constexpr option_spec tool_option_table[] = {
    {"plugin", 0, "PATH",
     "the filter library to load (default: $MERVALO_PLUGIN, else the libmervalo.so beside the binary, in the "
     "build or the install tree)"},
    {"version", 0, "", "the tool's version"},
};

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
    "`mervalo COMMAND --help` describes a command.\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  some inputs failed, the others were written (when all fail: the first's)\n"
    "  2  usage error: bad option or value, unknown filter or command\n"
    "  3  the plug-in could not be loaded\n"
    "  4  input error: unreadable, not a PNG, truncated or corrupt, too large\n"
    "  5  output error: unwritable path, would overwrite an input\n",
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

// The first word is no command: an option the tool does not have, or a misspelt command.
int unknown_command(std::string_view word) {
    parsed_options ignored;
    std::string error;
    const std::string argument(word);
    if (!read_options(tool_command, {&argument, 1}, ignored, error)) return usage_error("", error);
    std::vector<std::string_view> names = {"help"};
    for (const command& candidate : commands) names.push_back(candidate.name);
    return usage_error("", "unknown command '" + std::string(word) + "'" + did_you_mean(nearest(word, names)));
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
    // A reader that goes away is a write error (exit 5 with a message), not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    remove_temporaries_on_signals();
    std::vector<std::string> args;
    std::optional<std::string> plugin_path;
    // --plugin is taken out wherever it stands before "--", so that no command sees it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            args.insert(args.end(), argv + i, argv + argc);
            break;
        }
        if (arg != "--plugin" && !arg.starts_with("--plugin=")) {
            args.push_back(arg);
            continue;
        }
        if (plugin_path) return usage_error("", "--plugin given twice");
        if (arg == "--plugin" && i + 1 == argc) return usage_error("", "--plugin needs a path");
        plugin_path = arg == "--plugin" ? std::string(argv[++i]) : arg.substr(9);
    }
    if (args.empty())
        return usage_error("", "no command (usage: " + std::string(tool_command.usage.substr(0, tool_command.usage.size() - 1)) + ")");
    if (is_help_option(args[0]) || (args[0] == "help" && args.size() == 1)) return print_help(tool_command);
    if (args[0] == "--version") {
        std::puts("mervalo " MERVALO_VERSION);
        return exit_success;
    }
    if (args[0] == "help") args = {args[1], "--help"};
    const command* chosen = command_named(args[0]);
    if (chosen == nullptr) return unknown_command(args[0]);
    const std::span<const std::string> command_args(args.data() + 1, args.size() - 1);

    std::string error;
    std::optional<plugin> filters = load_plugin(plugin_path.value_or(""), argv[0], error);
    if (!filters) {
        // A command's help does not need the filters.
        if (asks_for_help(command_args)) return chosen->run(plugin{}, command_args);
        report("", error);
        return exit_plugin;
    }
    return chosen->run(*filters, command_args);
}
