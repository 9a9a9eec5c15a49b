// `mervalo`: the command-line host of the filter plug-in.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "compare.h"
#include "output_file.h"
#include "pipe.h"
#include "plugin.h"

namespace {

using namespace mervalo::tool;

constexpr const char* usage =
    "usage: mervalo [--plugin PATH] COMMAND [ARGS...]\n"
    "\n"
    "Pixel-art magnification filters for PNG images and raw video frames.\n"
    "\n"
    "commands:\n"
    "  list      the filters, with their scale, margin and minimum size\n"
    "  scale     magnify PNG images with a filter or a chain of filters\n"
    "  compare   render one image with every filter into an HTML gallery\n"
    "  pipe      magnify raw 32-bit video frames from stdin to stdout\n"
    "  help      this text, or `mervalo help COMMAND` for a command's\n"
    "\n"
    "options:\n"
    "  --plugin PATH   the filter library to load (default: $MERVALO_PLUGIN, else the\n"
    "                  libmervalo.so beside the binary, in the build or the install tree)\n"
    "  -h, --help      this text; `mervalo COMMAND --help` describes a command\n"
    "  --version       the tool's version\n"
    "\n"
    "exit codes:\n"
    "  0  success\n"
    "  1  some inputs failed, the others were written (when all fail: the first one's code)\n"
    "  2  usage error: bad option or value, unknown filter or command\n"
    "  3  the plug-in could not be loaded\n"
    "  4  input error: unreadable, not a PNG, truncated or corrupt, too large\n"
    "  5  output error: unwritable path, would overwrite an input\n";

using command_fn = int (*)(const plugin&, std::span<const std::string>);

struct command {
    std::string_view name;
    command_fn run;
};

// The name is what the user types and is matched exactly; a new command needs an entry here as
// well as its line in the usage text.
constexpr command commands[] = {
    {"list", run_list},
    {"scale", run_scale},
    {"compare", run_compare},
    {"pipe", run_pipe},
};

// The result points into the constant table, so it stays valid for the whole run; an unknown name
// gives a null pointer.
const command* command_named(std::string_view name) {
    for (const command& candidate : commands)
        if (candidate.name == name) return &candidate;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away is a write error (exit 5 with a message), not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Installed before a command runs, and so before one can create a temporary file.
    remove_temporaries_on_signals();
    std::vector<std::string> args;
    std::string plugin_path;
    // --plugin is taken out wherever it stands, so that no command sees it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plugin") {
            if (i + 1 == argc) {
                std::fputs("mervalo: --plugin needs a path\n", stderr);
                return exit_usage;
            }
            // Steps over the path too, so that it is not taken for the command. When the option is
            // repeated, the last one wins.
            plugin_path = argv[++i];
        } else if (arg.starts_with("--plugin=")) {
            // Nine is the length of "--plugin=", so "--plugin=./a.so" leaves "./a.so". An empty
            // value leaves the path empty, and locate() then searches as if the option were not
            // given.
            plugin_path = arg.substr(9);
        } else {
            args.push_back(arg);
        }
    }
    if (args.empty()) {
        std::fputs(usage, stderr);
        return exit_usage;
    }
    // Help and the version are answered before the plug-in is loaded, so they work without one.
    if (is_help_option(args[0]) || (args[0] == "help" && args.size() == 1)) return print_help(usage);
    if (args[0] == "--version") {
        std::puts("mervalo " MERVALO_VERSION);
        return exit_success;
    }
    // Turns `help scale` into `scale --help`, so that each command keeps its own help text. There
    // is a second word here, since a lone "help" has returned above; words after it are dropped.
    if (args[0] == "help") args = {args[1], "--help"};
    const command* chosen = command_named(args[0]);
    // Checked before loading, so a mistyped command is a usage error even when the plug-in is
    // missing as well.
    if (chosen == nullptr) {
        std::fprintf(stderr, "mervalo: unknown command '%s' (mervalo --help lists them)\n", args[0].c_str());
        return exit_usage;
    }
    // A view into args without the command name, empty when nothing follows it; args must not
    // change from here on.
    const std::span<const std::string> command_args(args.data() + 1, args.size() - 1);

    std::string error;
    std::optional<plugin> filters = plugin::load(plugin::locate(plugin_path, argv[0]), error);
    // The empty plugin passed below serves only to reach the command's help; without a help
    // request a failed load ends the run.
    if (!filters) {
        // A command's help does not need the filters.
        if (asks_for_help(command_args)) return chosen->run(plugin{}, command_args);
        std::fprintf(stderr, "mervalo: %s\n", error.c_str());
        return exit_plugin;
    }
    return chosen->run(*filters, command_args);
}
