// The command line of every command through the binary: the one option reader, its usage errors
// and suggestions, the help text, and the refusals that protect a user from a mistake.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "png_io.h"
#include "tool_process.h"

namespace mervalo::tool::testing {
namespace {

namespace fs = std::filesystem;

// Runs the tool binary as a child process on tables of command lines and compares exit code, error
// text and the files it makes. For a case that needs files, a scratch_input writes a small PNG,
// filled() puts its directory into the arguments, and run_tool or run_process returns what the
// checks read. Accepted spellings, usage errors and help texts each have their own table; the last
// test gives the child a pseudo-terminal as standard output. lines_in counts newline characters,
// so a message without a closing newline counts one line fewer, and the one-line checks thereby
// also require that newline.
std::size_t lines_in(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// The scratch directory with a 10 x 8 input, and `arguments` with "@" replaced by its path.
struct scratch_input {
    scratch_directory scratch;
    // Failures are reported with EXPECT, because gtest's fatal ASSERT macros return from the
    // enclosing function and cannot be used in a constructor.
    scratch_input() {
        image picture{10, 8, {}, false};
        // 80 is 10 x 8. Ten is no multiple of three, so the dark pixels shift from row to row: x =
        // 0, 3, 6, 9 in the first, 2, 5, 8 in the second. Both colours are opaque.
        for (std::uint32_t i = 0; i < 80; ++i) picture.pixels.push_back(i % 3 == 0 ? 0xFF203040u : 0xFFE0C0A0u);
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(encode_png(picture, bytes, error)) << error;
        write_whole_file(scratch.path() / "in.png", std::string(bytes.begin(), bytes.end()));
        // An existing directory for the case that names it as the output of -o and expects exit
        // code 5.
        fs::create_directories(scratch.path() / "folder");
    }
    // Replaces the first "@" of each argument wherever it stands, so "-qo@/out.png" works as well
    // as "@/in.png"; a second "@" in the same argument would stay. Arguments without one pass
    // unchanged. The usage test also sends its expected messages through here, so that paths in
    // them match.
    std::vector<std::string> filled(const std::vector<std::string>& arguments) const {
        std::vector<std::string> out;
        // Taken by value: the replacement edits this copy, and the case table keeps its "@".
        for (std::string argument : arguments) {
            if (const std::size_t at = argument.find('@'); at != std::string::npos)
                argument.replace(at, 1, scratch.path().string());
            out.push_back(argument);
        }
        return out;
    }
};

// Reads the width that the PNG itself states. A file without a readable size gives 0, which
// differs from every width the callers expect for a file, so it shows as a failed comparison.
std::uint32_t width_of(const fs::path& png) {
    const std::string bytes = read_whole_file(png);
    // The view points into bytes, which therefore has to stay alive and unchanged during the call.
    const std::optional<png_size> size = stated_size({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return size ? size->width : 0;
}

TEST(OptionsTest, EveryCommandReadsOptionsOneWay) {
    // 128 bytes: two 4x4 frames at four bytes a pixel, to agree with the 4x4 size in the pipe
    // cases. One frame has 16 pixels, exactly the limit that the --max-pixels=16 case sets.
    const std::string frames(4 * 4 * 4 * 2, '\x10');
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        const char* output;       // a file made, relative to the scratch directory ("": none)
        // The input is 10 wide, so the width shows which filters ran: 20 for a doubling one, 60
        // for "EPX , scale3x" (10 x 2 x 3). The zoom of compare does not enter into it: with
        // --zoom=12, hq3x.png is still 30 wide. 0 stands beside an empty output and is not
        // compared.
        std::uint32_t width;      // its width
    } cases[] = {
        {{"scale", "@/in.png", "--filter=hq2x", "--edge=WRAP", "-o", "@/out.png"}, "", "out.png", 20},
        {{"scale", "@/in.png", "-fhq3x", "-j4", "-qo@/out.png"}, "", "out.png", 30},
        {{"scale", "@/in.png", "--filter", "EPX , scale3x", "--edge", "Clamp", "--jobs=1", "--output", "@/out.png"},
         "", "out.png", 60},
        {{"scale", "@/in.png", "-f", " 3", "--output=@/out.png"}, "", "out.png", 20},
        // -x=value is -xvalue, as --name=value is --name value.
        {{"scale", "@/in.png", "-f=hq3x", "-j=4", "-qo=@/out.png"}, "", "out.png", 30},
        {{"--plugin=" MERVALO_PLUGIN_PATH, "scale", "@/in.png", "-f", "epx", "-o", "@/out.png"}, "", "out.png", 20},
        {{"--plugin", MERVALO_PLUGIN_PATH, "--", "scale", "@/in.png", "-f", "epx", "-o", "@/out.png"}, "", "out.png", 20},
        {{"scale", "@/in.png", "-f", "epx", "--tile=5x4", "--truecolour", "-O@/made"}, "", "made/in.png", 20},
        {{"compare", "@/in.png", "--zoom=12", "--output=@/gallery"}, "", "gallery/hq3x.png", 30},
        {{"compare", "@/in.png", "--zoom", "2", "-o@/gallery", "--edge=wrap"}, "", "gallery/epx.png", 20},
        {{"pipe", "-fepx", "--size=4x4"}, frames, "", 0},
        {{"pipe", "--filter=hq3x", "-s4x4", "--max-pixels=16"}, frames, "", 0},
        {{"pipe", "-f=epx", "-s=4x4", "-j=2"}, frames, "", 0},
        {{"list"}, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // A new directory for each case, as many of them write out.png and a file left by an
        // earlier case could otherwise pass for this one's result.
        const scratch_input files;
        const process_result result = run_tool(files.filled(c.arguments), c.input);
        EXPECT_EQ(result.exit_code, 0) << result.error;
        // Success has to be silent on standard error even in the cases that do not pass -q.
        EXPECT_EQ(result.error, "");
        if (*c.output != '\0') {
            EXPECT_EQ(width_of(files.scratch.path() / c.output), c.width);
        }
    }
    // "--" ends the options: a file whose name begins with '-'.
    const scratch_input files;
    // The name must reach the tool with '-' as its first character. An absolute path would begin
    // with '/', so the shell below changes into the directory and passes the bare name.
    fs::copy_file(files.scratch.path() / "in.png", files.scratch.path() / "-in.png");
    // After the script, sh takes the next argument as $0 (the tool) and the one after as $1 (the
    // directory), which spares quoting the paths. exec puts the tool in the shell's place, so the
    // exit code is the tool's own. The plugin is named by MERVALO_PLUGIN here, as the command line
    // has no --plugin.
    const process_result result = run_process(
        {"sh", "-c", "cd \"$1\" && exec \"$0\" scale -f epx -o out.png -- -in.png", MERVALO_TOOL, files.scratch.path()},
        "", {"MERVALO_PLUGIN=" MERVALO_PLUGIN_PATH});
    EXPECT_EQ(result.exit_code, 0) << result.error;
    EXPECT_EQ(width_of(files.scratch.path() / "out.png"), 20u);
}

// An option counts as repeated across its short and long spellings and even when the values are
// equal (--filter=epx, then -fepx); the message names the spelling met second.
TEST(OptionsTest, UsageErrorsAreOneLineWithThePlaceOfHelp) {
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        // A part of the error line, not the whole. Where it ends in "; see", it also pins that no
        // suggestion stands between the complaint and the pointer to help.
        const char* message;
        // "scale" expects the line to end with "see 'mervalo scale --help'", an empty string
        // expects "see 'mervalo --help'", and a null pointer skips the check.
        const char* help;  // the command whose help the line points to
    } cases[] = {
        {{"scale", "@/in.png", "-f", "epx", "-f", "hq3x", "-o", "@/out.png"}, 2, "-f given twice ('epx', then 'hq3x')", "scale"},
        {{"scale", "@/in.png", "--filter=epx", "-fepx", "-o", "@/out.png"}, 2, "-f given twice", "scale"},
        {{"scale", "@/in.png", "-f", "epx", "--quiet=yes", "-o", "@/out.png"}, 2, "--quiet takes no value", "scale"},
        {{"scale", "@/in.png", "-f", "epx", "-q=1", "-o", "@/out.png"}, 2, "-q takes no value", "scale"},
        {{"scale", "@/in.png", "-f", "scal2x", "-o", "@/out.png"}, 2, "unknown filter 'scal2x' (did you mean 'scale2x'?)", "scale"},
        {{"scale", "@/in.png", "-f", "supereagel", "-o", "@/out.png"}, 2, "(did you mean 'super-eagle'?)", "scale"},
        {{"scale", "@/in.png", "-f", "hq4x", "-o", "@/out.png"}, 2, "unknown filter 'hq4x' (hq2x,hq2x gives 4x)", "scale"},
        {{"scale", "@/in.png", "-f", "HQ9x", "-o", "@/out.png"}, 2, "(HQ3x,HQ3x gives 9x)", "scale"},
        {{"scale", "@/in.png", "-f", "scale6x", "-o", "@/out.png"}, 2, "(scale2x,scale3x gives 6x)", "scale"},
        {{"scale", "@/in.png", "-f", "blur", "-o", "@/out.png"}, 2, "unknown filter 'blur' (`mervalo list` shows", "scale"},
        {{"scale", "@/in.png", "-f", "hq2x,", "-o", "@/out.png"}, 2, "empty filter name: member 2 of the chain 'hq2x,'", "scale"},
        {{"scale", "@/in.png", "--filtr", "epx", "-o", "@/out.png"}, 2, "unknown option '--filtr' (did you mean '--filter'?)", "scale"},
        {{"scale", "@/in.png", "-f", "epx", "-x", "-o", "@/out.png"}, 2, "unknown option '-x'", "scale"},
        {{"scale", "@/in.png", "-f", "epx", "--edge", "mirror", "-o", "@/out.png"}, 2, "--edge expects", "scale"},
        {{"scale", "@/in.png", "-f", "epx", "--tile", "16", "-o", "@/out.png"}, 2, "--tile expects WxH", "scale"},
        {{"scale", "@/in.png", "-f", "epx", "--tile", "4x4+10+0", "-o", "@/out.png"}, 2,
         "in.png: the grid 4x4+10+0 places no cell within the 10x8 image (--tile)", "scale"},
        {{"scale", "@/in.png", "-f", "epx", "-o"}, 2, "-o needs a value", "scale"},
        {{"compare", "@/in.png", "--zoom=7", "-o", "@/gallery"}, 2,
         "--zoom expects 1, 2 or a multiple of 6 up to 1020 (so that every result gets a whole zoom), got '7'", "compare"},
        {{"compare", "@/in.png", "--zom", "12", "-o", "@/gallery"}, 2, "unknown option '--zom' (did you mean '--zoom'?)", "compare"},
        {{"compare", "@/in.png", "@/in.png", "-o", "@/gallery"}, 2, "compare takes one input", "compare"},
        {{"compare", "@/in.png", "-o", "@/a", "--output=@/b"}, 2, "--output given twice", "compare"},
        {{"pipe", "-f", "epx", "--size=0x4"}, 2, "--size expects WxH", "pipe"},
        {{"pipe", "-f", "epx", "-s", "4x4", "--size", "8x8"}, 2, "--size given twice ('4x4', then '8x8')", "pipe"},
        {{"pipe", "-f", "scale2x", "--size", "4x4", "--fillter", "x"}, 2, "(did you mean '--filter'?)", "pipe"},
        {{"list", "--all"}, 2, "unknown option '--all'", "list"},
        {{"-v"}, 2, "unknown option '-v' (did you mean '--version'?)", ""},
        {{"scael", "@/in.png"}, 2, "unknown command 'scael' (did you mean 'scale'?)", ""},
        {{"enlarge", "@/in.png"}, 2, "unknown command 'enlarge'; see", ""},
        {{"-"}, 2, "unknown command '-'; see", ""},
        {{"---"}, 2, "unknown option '---'; see", ""},
        {{"scale", "--=x"}, 2, "unknown option '--'; see", "scale"},
        {{"list", "--help=3"}, 2, "--help takes no value, got '3'", "list"},
        {{"--plugin", MERVALO_PLUGIN_PATH, "--plugin=" MERVALO_PLUGIN_PATH, "list"}, 2, "--plugin given twice", ""},
        // No option takes an empty value.
        {{"--plugin=", "list"}, 2, "--plugin needs a value (PATH)", ""},
        {{"--plugin", "", "list"}, 2, "--plugin needs a value (PATH)", ""},
        {{"scale", "@/in.png", "--filter=", "-o", "@/out.png"}, 2, "--filter needs a value (LIST)", "scale"},
        {{"scale", "@/in.png", "-f", "epx", "-o="}, 2, "-o needs a value (OUT)", "scale"},
        // The tool's options go before the command, and take no word after them but a command to help with.
        {{"scale", "@/in.png", "-f", "epx", "--plugin", MERVALO_PLUGIN_PATH, "-o", "@/out.png"}, 2,
         "--plugin is an option of mervalo itself: it goes before the command (mervalo --plugin PATH scale ...)", "scale"},
        {{"list", "--version"}, 2, "--version is an option of mervalo itself: it goes before the command (mervalo --version)",
         "list"},
        {{"--version", "extra"}, 2, "unexpected argument 'extra' after --version", ""},
        {{"help", "scale", "extra"}, 2, "unexpected argument 'extra' after help scale", ""},
        {{"--help", "list", "extra"}, 2, "unexpected argument 'extra' after help list", ""},
        {{"help", "scael"}, 2, "unknown command 'scael' (did you mean 'scale'?)", ""},
        {{}, 2, "no command (usage: mervalo [--plugin PATH] COMMAND [ARGS...])", ""},
        // Not usage errors, but pointing the way.
        {{"scale", "@/in.png", "-f", "epx", "-o", "@/folder"}, 5, "it is a directory (-O @/folder writes the results into it)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const scratch_input files;
        const process_result result = run_tool(files.filled(c.arguments));
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(lines_in(result.error), 1u) << result.error;
        // The message goes through filled() too, since the directory case quotes its path back.
        EXPECT_NE(result.error.find(files.filled({c.message})[0]), std::string::npos) << result.error;
        if (c.help != nullptr) {
            const std::string help = *c.help ? std::string("mervalo ") + c.help + " --help" : "mervalo --help";
            EXPECT_TRUE(result.error.ends_with("; see '" + help + "'\n")) << result.error;
        }
        // A refused command leaves standard output empty and creates neither out.png nor gallery,
        // so the refusal comes before any result is written there.
        EXPECT_EQ(result.output, "");
        EXPECT_FALSE(fs::exists(files.scratch.path() / "out.png"));
        EXPECT_FALSE(fs::exists(files.scratch.path() / "gallery"));
    }
}

// Expected entries are matched as the start of a line, leading spaces included, so the indentation
// that aligns options with and without a short form is pinned. Their order is not checked.
TEST(OptionsTest, HelpComesFromTheOptionTablesWithin80Columns) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<const char*> lines;  // among the help's lines, in full or as their start
    } cases[] = {
        {{"--help"}, {"      --plugin PATH", "      --version", "  -h, --help"}},
        {{"list", "--help"}, {"  -h, --help  this text"}},
        {{"scale", "--help"}, {"  -f, --filter LIST", "  -o, --output OUT", "  -O, --output-dir DIR", "      --tile WxH",
                               "      --truecolour", "  -j, --jobs N", "  -q, --quiet", "      --edge MODE"}},
        {{"compare", "--help"}, {"  -o, --output DIR", "      --zoom N", "      --no-sync"}},
        {{"pipe", "--help"}, {"  -f, --filter FILTER", "  -s, --size WxH", "      --max-pixels N"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const process_result result = run_tool(c.arguments);
        EXPECT_EQ(result.exit_code, 0);
        std::istringstream lines(result.output);
        std::vector<std::string> seen;
        for (std::string line; std::getline(lines, line);) {
            // getline drops the newline, so 80 counts the text alone. size() counts bytes, so a
            // character outside ASCII would weigh more than one column.
            EXPECT_LE(line.size(), 80u) << line;
            seen.push_back(line);
        }
        for (const char* wanted : c.lines)
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const std::string& line) { return line.starts_with(wanted); }))
                << wanted << "\n" << result.output;
    }
}

// `-o -` with a terminal as standard output: refused before anything is read or written.
TEST(OptionsTest, StandardOutputOnATerminalIsRefused) {
    // Opens the master side of a pseudo-terminal; O_NOCTTY keeps it from becoming the controlling
    // terminal of the test process.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // The other side can be opened only after grantpt and unlockpt, so both come before the child
    // is started.
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    // ptsname returns a pointer to storage that a later call may overwrite, hence the copy into a
    // string.
    const std::string terminal_path = ::ptsname(terminal);
    scratch_directory scratch;
    const fs::path error_file = scratch.path() / "error";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions run in the child, before the program starts: input is empty, output is the
    // terminal, and errors go to a file, where the test can read them apart from the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, terminal_path.c_str(), O_WRONLY | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Under timeout: a tool that wrote to the terminal would block, with no one reading it.
    const std::vector<std::string> arguments = {"timeout", "20", MERVALO_TOOL, "--plugin", MERVALO_PLUGIN_PATH, "scale",
                                                MERVALO_SPRITE, "-f", "epx", "-o", "-"};
    std::vector<char*> argv;
    // posix_spawnp wants char* pointers. These point into the strings of arguments, which must not
    // change or go away before the call.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // Returns an error number directly instead of setting errno, so 0 is the only success. The p
    // variant looks timeout up in PATH.
    ASSERT_EQ(::posix_spawnp(&child, "timeout", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The master side stays open until the child has ended; closing it sooner would hang up the
    // terminal under the running tool.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(terminal);
    // timeout passes on the exit code of the command it ran, so 2 is the tool's usage error. When
    // the 20 seconds run out it reports a code of its own, and a blocked tool fails here instead
    // of hanging the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    const std::string error = read_whole_file(error_file);
    EXPECT_NE(error.find("-o - would pour a PNG onto the terminal"), std::string::npos) << error;
    EXPECT_EQ(lines_in(error), 1u);
}

}  // namespace
}  // namespace mervalo::tool::testing
