// The binary under hostile conditions: devices, FIFOs and links in place of files, standard input
// as the output, closed or full standard descriptors, long names and paths, names with control
// characters, numbers at their limits, signals during the write, and the memory it holds for large
// images.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "arguments.h"
#include "band_threads.h"
#include "loaded_plugin.h"
#include "png_io.h"
#include "tool_process.h"
#include "upscale.h"

namespace mervalo::tool::testing {
namespace {

namespace fs = std::filesystem;

const std::string plugin_variable = "MERVALO_PLUGIN=" MERVALO_PLUGIN_PATH;

// `script` run by sh with the tool as $0 and `arguments` as $1...
process_result run_shell(const std::string& script, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> command = prefix;
    command.insert(command.end(), {"sh", "-c", script, MERVALO_TOOL});
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_process(command, "", {plugin_variable});
}

std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

// Every path under `directory`, directories among them.
std::set<std::string> files_under(const fs::path& directory) {
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) files.insert(entry.path());
    return files;
}

// Opaque pixels of `colours` random colours; few colours encode fast, many make large files.
image noise(std::uint32_t width, std::uint32_t height, std::uint32_t colours, bool has_alpha) {
    std::mt19937 random(width ^ height);
    image picture{width, height, {}, has_alpha};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        picture.pixels.push_back((random() % colours * 0x9E3779u & 0xFFFFFF) |
                                 (has_alpha && random() % 4 == 0 ? 0u : 0xFF000000u));
    return picture;
}

void write_png(const fs::path& path, const image& picture) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(encode_png(picture, bytes, error)) << error;
    write_whole_file(path, std::string(bytes.begin(), bytes.end()));
}

TEST(HostileOutputTest, LinksAreFollowedAndAFifoIsWrittenInPlace) {
    scratch_directory scratch;
    const fs::path& dir = scratch.path();
    fs::create_directories(dir / "real");
    write_whole_file(dir / "real" / "old.png", "the previous result");
    fs::create_symlink("real/old.png", dir / "existing.png");
    fs::create_symlink("real/new.png", dir / "dangling.png");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    for (const char* link : {"existing.png", "dangling.png"}) {
        SCOPED_TRACE(link);
        const process_result result = run_tool({"scale", MERVALO_SPRITE, "-f", "hq2x", "-o", (dir / link).string()});
        EXPECT_EQ(result.exit_code, 0) << result.error;
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_EQ(read_whole_file(dir / link).substr(1, 3), "PNG");
    }
    EXPECT_EQ(names_in(dir / "real"), (std::set<std::string>{"old.png", "new.png"}));
    // No reader: a write error at once, and the FIFO stays.
    const process_result fifo = run_tool({"scale", MERVALO_SPRITE, "-f", "hq2x", "-o", (dir / "fifo").string()});
    EXPECT_EQ(fifo.exit_code, 5);
    EXPECT_NE(fifo.error.find("cannot write"), std::string::npos) << fifo.error;
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

// Device nodes need root, and a private mount namespace with a tmpfs keeps them off the real /dev.
TEST(HostileOutputTest, DevicesAreWrittenInPlaceNotReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "device nodes need root";
    scratch_directory scratch;
    const std::string script = R"sh(mount -t tmpfs tmpfs "$1" || exit 97
mknod "$1/full" c 1 7 && mknod "$1/null" c 1 3 || exit 98
for device in full null; do
    "$0" scale "$2" -f hq2x -o "$1/$device" 2> "$1/error"
    echo "$device $? $(stat -c %F "$1/$device") $(cat "$1/error")"
done)sh";
    const process_result result = run_shell(script, {scratch.path().string(), MERVALO_SPRITE}, {"unshare", "-m"});
    if (result.exit_code != 0) GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << result.error;
    EXPECT_NE(result.output.find("full 5 character special file mervalo scale: cannot write " +
                                 scratch.path().string() + "/full: No space left on device\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("null 0 character special file \n"), std::string::npos) << result.output;
}

TEST(HostileInputTest, DirectoriesGiveTheirRegularFilesAndNoFifoBlocks) {
    scratch_directory scratch;
    const fs::path batch = scratch.path() / "batch", out = scratch.path() / "out";
    fs::create_directories(batch / "folder.png");
    fs::copy_file(MERVALO_SPRITE, batch / "a.png");
    ASSERT_EQ(::mkfifo((batch / "f.png").c_str(), 0644), 0);
    const process_result result = run_tool({"scale", batch.string(), "-f", "hq2x", "-j", "8", "-O", out.string()});
    EXPECT_EQ(result.exit_code, 0) << result.error;
    EXPECT_EQ(names_in(out), std::set<std::string>{"a.png"});
    // A FIFO named as input is read when it has a writer. The shell opens it for reading first, which
    // waits for cat to open it for writing, so that the tool never comes before the writer.
    const process_result written = run_shell(R"(cat "$2" > "$1/f.png" & exec 3< "$1/f.png"; exec "$0" scale "$1/f.png" -f epx -o "$3")",
                                             {batch.string(), MERVALO_SPRITE, (out / "b.png").string()});
    EXPECT_EQ(written.exit_code, 0) << written.error;
    EXPECT_TRUE(fs::is_regular_file(out / "b.png"));
}

TEST(HostileOutputTest, SmallFaults) {
    scratch_directory scratch;
    const fs::path& dir = scratch.path();
    const std::string sprite = read_whole_file(MERVALO_SPRITE);
    write_whole_file(dir / "a.png", sprite);

    // Standard input is the output file.
    const process_result same = run_shell(R"(exec "$0" scale - -f epx -o "$1" < "$1")", {(dir / "a.png").string()});
    EXPECT_EQ(same.exit_code, 5);
    EXPECT_NE(same.error.find("refusing to overwrite"), std::string::npos) << same.error;
    EXPECT_EQ(read_whole_file(dir / "a.png"), sprite);

    // The index path printed to a full standard output.
    const process_result full = run_shell(R"(exec "$0" compare "$1" -o "$2" > /dev/full)",
                                          {(dir / "a.png").string(), (dir / "gallery").string()});
    EXPECT_EQ(full.exit_code, 5);
    EXPECT_NE(full.error.find("cannot write to standard output"), std::string::npos) << full.error;

    // A name of 250 bytes: the temporary file's name stays within the limit.
    const std::string long_name = std::string(246, 'n') + ".png";
    const process_result named = run_tool({"scale", (dir / "a.png").string(), "-f", "epx", "-o", (dir / long_name).string()});
    EXPECT_EQ(named.exit_code, 0) << named.error;
    EXPECT_TRUE(fs::is_regular_file(dir / long_name));

    // Replacing a file keeps its permission bits.
    for (const fs::perms mode : {fs::perms(0640), fs::perms(0604), fs::perms(0750)}) {
        fs::permissions(dir / long_name, mode);
        const process_result again =
            run_tool({"scale", (dir / "a.png").string(), "-f", "epx", "--no-sync", "-o", (dir / long_name).string()});
        EXPECT_EQ(again.exit_code, 0) << again.error;
        EXPECT_EQ(fs::status(dir / long_name).permissions(), mode);
    }
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"a.png", "gallery", long_name}));
}

// The standard descriptors closed or failing. Closed ones must stay out of the way of the files the
// tool opens (a message for stderr once landed in an output file, and `pipe` read its own cancel
// pipe as stdin and hung), and output that cannot be written is an error, whatever printed it.
TEST(HostileStreamsTest, ClosedAndFailingStandardDescriptors) {
    scratch_directory scratch;
    const fs::path& dir = scratch.path();
    // Good and corrupt inputs in turn, so that failures are reported while outputs are written (noise:
    // files that take a while to write).
    fs::create_directories(dir / "in");
    for (std::uint32_t i = 0; i < 32; ++i) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(encode_png(noise(200 + i, 100, 1u << 24, i % 2 == 1), bytes, error)) << error;
        const std::string png(bytes.begin(), bytes.end());
        const std::string number = std::to_string(100 + i);
        write_whole_file(dir / "in" / (number + "-good.png"), png);
        write_whole_file(dir / "in" / (number + "-corrupt.png"), png.substr(0, png.size() / 2));
    }
    const process_result reference =
        run_tool({"scale", (dir / "in").string(), "-f", "epx", "-O", (dir / "reference").string(), "-j", "12", "-q"});
    ASSERT_EQ(reference.exit_code, 1) << reference.error;
    ASSERT_EQ(names_in(dir / "reference").size(), 32u);

    const struct {
        const char* what;
        const char* script;  // $0 the tool, $1 the scratch directory
        int exit_code;
        const char* error;   // all of standard error
    } cases[] = {
        // Under timeout: the hang it was would fail the case instead of the run.
        {"pipe with standard input closed", R"(exec timeout 20 "$0" pipe -f epx --size 4x4 <&-)", 4,
         "mervalo pipe: standard input is closed\n"},
        {"batch with standard error closed", R"(exec 2>&-; exec "$0" scale "$1/in" -f epx -O "$1/out" -j 12)", 1, ""},
        {"list to a full standard output", R"(exec "$0" list > /dev/full)", 5,
         "mervalo list: cannot write to standard output: No space left on device\n"},
        {"list to a closed standard output", R"(exec "$0" list >&-)", 5,
         "mervalo list: cannot write to standard output: Bad file descriptor\n"},
        {"--help to a full standard output", R"(exec "$0" --help > /dev/full)", 5,
         "mervalo: cannot write to standard output: No space left on device\n"},
        {"--help to a closed standard output", R"(exec "$0" --help >&-)", 5,
         "mervalo: cannot write to standard output: Bad file descriptor\n"},
        {"a command's --help to a full standard output", R"(exec "$0" scale --help > /dev/full)", 5,
         "mervalo scale: cannot write to standard output: No space left on device\n"},
        {"help COMMAND to a closed standard output", R"(exec "$0" help pipe >&-)", 5,
         "mervalo: cannot write to standard output: Bad file descriptor\n"},
        {"--version to a full standard output", R"(exec "$0" --version > /dev/full)", 5,
         "mervalo: cannot write to standard output: No space left on device\n"},
        {"--version to a closed standard output", R"(exec "$0" --version >&-)", 5,
         "mervalo: cannot write to standard output: Bad file descriptor\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const process_result result = run_shell(c.script, {dir.string()});
        EXPECT_EQ(result.exit_code, c.exit_code) << result.error;
        EXPECT_EQ(result.error, c.error);
        if (!fs::exists(dir / "out")) continue;
        // Every output whole and alone: the bytes a run with every descriptor open writes.
        EXPECT_EQ(names_in(dir / "out"), names_in(dir / "reference"));
        for (const std::string& name : names_in(dir / "out"))
            EXPECT_TRUE(read_whole_file(dir / "out" / name) == read_whole_file(dir / "reference" / name)) << name;
        fs::remove_all(dir / "out");
    }
}

// A file path of exactly `length` bytes under `directory`, its directories made.
fs::path path_of_length(const fs::path& directory, std::size_t length) {
    fs::path path = directory;
    // Directories of 200 bytes until what is left is a name of at most 210 bytes, at least 10.
    while (length - path.string().size() > 211) path /= std::string(200, 'd');
    fs::create_directories(path);
    return path / (std::string(length - path.string().size() - 5, 'n') + ".png");
}

// Numbers at the edge of what they may be: the memory budget at the most 64 bits count, the zoom at
// the largest it takes, and output paths up to the system's limit.
TEST(HostileLimitsTest, BudgetsAndSizesAtTheirLimits) {
    const struct {
        std::vector<std::string> arguments;  // "@" is the scratch directory, "#N" a file path of N bytes in it
        int exit_code;
        const char* message;  // in standard error ("": none)
        const char* made;     // a file made, in the same notation ("": none)
    } cases[] = {
        {{"scale", MERVALO_SPRITE, "-f", "epx", "--memory", "17179869184G", "-o", "@/out.png"}, 2,
         "--memory 17179869184G is more bytes than the tool counts (at most 17179869183G)", ""},
        {{"scale", MERVALO_SPRITE, "-f", "epx", "--memory", "17179869185G", "-o", "@/out.png"}, 2,
         "--memory 17179869185G is more bytes", ""},
        {{"scale", MERVALO_SPRITE, "-f", "epx", "--memory", "18446744073709551616", "-o", "@/out.png"}, 2,
         "(at most 18446744073709551615)", ""},
        {{"scale", MERVALO_SPRITE, "-f", "epx", "--memory", "99999999999999999999999k", "-o", "@/out.png"}, 2,
         "(at most 18014398509481983K)", ""},
        {{"scale", MERVALO_SPRITE, "-f", "epx", "--memory", "17179869183G", "-o", "@/out.png"}, 0, "", "@/out.png"},
        {{"scale", MERVALO_SPRITE, "-f", "epx", "--memory", "18446744073709551615", "-o", "@/out.png"}, 0, "",
         "@/out.png"},
        {{"scale", MERVALO_SPRITE, "-f", "epx", "--memory", "64m", "-o", "@/out.png"}, 0, "", "@/out.png"},
        {{"scale", MERVALO_SPRITE, "-f", "epx", "--memory", "1k", "-o", "@/out.png"}, 4,
         "over the memory budget of 1 KiB (--memory)", ""},
        {{"compare", MERVALO_SPRITE, "--memory", "1g", "-o", "@/gallery"}, 0, "", "@/gallery/index.html"},
        {{"compare", MERVALO_SPRITE, "--zoom", "1020", "-o", "@/gallery"}, 0, "", "@/gallery/index.html"},
        {{"compare", MERVALO_SPRITE, "--zoom", "1024", "-o", "@/gallery"}, 2,
         "--zoom expects 1, 2 or a multiple of 6 up to 1020 (so that every result gets a whole zoom), got '1024'", ""},
        {{"compare", MERVALO_SPRITE, "--zoom", "2000", "-o", "@/gallery"}, 2, "up to 1020", ""},
        {{"scale", MERVALO_SPRITE, "-f", "epx", "-o", "#4088"}, 0, "", "#4088"},
        {{"scale", MERVALO_SPRITE, "-f", "epx", "-o", "#4095"}, 0, "", "#4095"},
        {{"scale", MERVALO_SPRITE, "-f", "epx", "-o", "#4096"}, 5, "File name too long", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        scratch_directory scratch;
        const auto filled = [&](std::string argument) {
            if (argument.starts_with("@")) return scratch.path().string() + argument.substr(1);
            if (argument.starts_with("#")) return path_of_length(scratch.path(), std::stoul(argument.substr(1))).string();
            return argument;
        };
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) arguments.push_back(filled(argument));
        const std::set<std::string> before = files_under(scratch.path());
        const process_result result = run_tool(arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.error;
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
        const std::set<std::string> after = files_under(scratch.path());
        if (*c.made == '\0') EXPECT_EQ(after, before);  // nothing made
        else EXPECT_TRUE(after.contains(filled(c.made))) << c.made;
        // No temporary file left.
        for (const std::string& file : after) EXPECT_FALSE(fs::path(file).filename().string().starts_with(".")) << file;
    }
}

// Every input is checked against the limits before memory is taken for it from the budget: none
// waits for more than the whole budget (these ran forever before), alone or in a batch.
TEST(HostileLimitsTest, EveryInputIsCheckedBeforeTheBudgetIsTaken) {
    scratch_directory scratch;
    const fs::path junk = scratch.path() / "junk.png", large = scratch.path() / "large.png";
    std::mt19937 random(3);
    std::string noise_bytes(5000, '\0');
    for (char& byte : noise_bytes) byte = static_cast<char>(random());
    write_whole_file(junk, noise_bytes);
    write_png(large, noise(1200, 1200, 2, false));
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        const char* message;
    } cases[] = {
        {{"scale", junk.string(), "-f", "hq2x", "--memory", "1K", "-o", "@/j.png"}, 4, "not a PNG file"},
        {{"scale", large.string(), "-f", "hq2x", "--max-pixels", "1000000", "--memory", "4M", "-o", "@/l.png"}, 4,
         "over the limit of 1000000 pixels"},
        {{"scale", large.string(), "-f", "hq2x", "--memory", "4M", "-o", "@/l.png"}, 4, "over the memory budget"},
        {{"scale", junk.string(), large.string(), MERVALO_SPRITE, "-f", "hq2x", "--memory", "4M", "-q", "-O", "@/out"},
         1, "junk.png: not a PNG file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments)
            arguments.push_back(argument.starts_with("@") ? scratch.path().string() + argument.substr(1) : argument);
        const process_result result = run_tool(arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.error;
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    }
}

TEST(PrintableTest, ControlCharactersBecomeEscapesAndUtf8Stays) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain name.png", "plain name.png"},
        {"line\nbreak\r\tend", "line\\nbreak\\r\\tend"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},  // é, €, 😀 kept
        {"c1 \xc2\x9b" "31m \xc2\x85", "c1 \\xc2\\x9b31m \\xc2\\x85"},  // CSI and NEL as UTF-8
        {"lone \x9b" "31m \xff \xc3", "lone \\x9b31m \\xff \\xc3"},     // bytes that are not UTF-8
        {"cut \xe2\x82", "cut \\xe2\\x82"},
        {"\xc2\xa0 after C1", "\xc2\xa0 after C1"},  // U+00A0 is no control
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}

// A name with a newline cannot split its message, nor one with escape sequences reach the terminal.
TEST(HostileNamesTest, NamesInMessagesStayOnOneLineWithoutControls) {
    scratch_directory scratch;
    const std::string dir = scratch.path().string();
    write_whole_file(scratch.path() / "corrupt\x1b[31m.png", "\x89PNG\r\n\x1a\n and nothing more");
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        std::string message;
    } cases[] = {
        {{"scale", dir + "/line\nbreak.png", "-f", "epx", "-o", dir + "/out.png"}, 4,
         dir + "/line\\nbreak.png: cannot open"},
        {{"scale", dir + "/corrupt\x1b[31m.png", "-f", "epx", "-o", dir + "/out.png"}, 4,
         dir + "/corrupt\\x1b[31m.png: corrupt PNG"},
        {{"scale", MERVALO_SPRITE, "-f", "epx", "-o", dir + "/no\ndir/\x1b]0;x\x07.png"}, 5,
         "cannot create a file in " + dir + "/no\\ndir"},
        {{"scale", MERVALO_SPRITE, "-f", "\x1b[2Jepx", "-o", dir + "/out.png"}, 2, "unknown filter '\\x1b[2Jepx'"},
        {{"compare", dir + "/tab\there.png", "-o", dir + "/gallery"}, 4, dir + "/tab\\there.png: cannot open"},
        {{"--plugin", dir + "/new\nline.so", "list"}, 3, dir + "/new\\nline.so"},
        {{"scale", MERVALO_SPRITE, "-f", "epx", "--edge", "\xc2\x9b" "1m", "-o", dir + "/out.png"}, 2,
         "got '\\xc2\\x9b1m'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const process_result result = run_tool(c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
        ASSERT_TRUE(result.error.ends_with("\n"));
        const std::string line = result.error.substr(0, result.error.size() - 1);
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return c >= 0 && (c < 0x20 || c == 0x7f); }))
            << line;
        EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos);
    }
}

// SIGINT, SIGTERM or SIGHUP while the output is written: the process ends with the signal, the
// temporary file is gone and no output appears.
TEST(SignalTest, EndingSignalsRemoveTheTemporaryFile) {
    scratch_directory scratch;
    const fs::path in = scratch.path() / "in.png", out = scratch.path() / "out.png";
    write_png(in, noise(768, 768, 1u << 24, false));
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const std::vector<std::string> arguments = {MERVALO_TOOL, "scale", in.string(), "-f", "scale3x",
                                                    "-o",         out.string()};
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::setenv("MERVALO_PLUGIN", MERVALO_PLUGIN_PATH, 1);
        // The temporary file exists from the start of the write to the rename. A run that ends
        // before the file was seen (a busy machine may miss it) wrote its output whole; try again.
        pid_t child = 0;
        bool seen = false;
        for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
            ASSERT_EQ(::posix_spawn(&child, MERVALO_TOOL, nullptr, nullptr, argv.data(), environ), 0);
            int early = 0;
            while (!seen && ::waitpid(child, &early, WNOHANG) == 0) {
                for (const std::string& name : names_in(scratch.path())) seen = seen || name.starts_with(".out.png.");
                if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (!seen) {
                EXPECT_TRUE(WIFEXITED(early) && WEXITSTATUS(early) == 0);
                fs::remove(out);
            }
        }
        ASSERT_TRUE(seen);
        ::kill(child, signal_number);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status)) {
            // The rename came first: the output is whole.
            EXPECT_EQ(WEXITSTATUS(status), 0);
            fs::remove(out);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number);
        }
        EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"in.png"});
    }
}

// What scale and compare hold at once stays within the estimate the budget uses: compare holds one
// result at a time, scale no copy of the result it does not need.
TEST(MemoryTest, ScaleAndCompareStayWithinTheEstimate) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory (and AddressSanitizer's quarantine) change the memory held";
#endif
    constexpr std::uint32_t side = 512;
    constexpr long base_kilobytes = 16 << 10;  // the process, its libraries and the plug-in
    scratch_directory scratch;
    const fs::path in = scratch.path() / "in.png";
    write_png(in, noise(side, side, 3, true));
    // Two workers, so that the results rather than the workers' bands dominate.
    constexpr std::uint32_t workers = 2;
    const std::vector<filter_info>& filters = test_plugin().filters();
    std::uint64_t largest = 0, all_results = 0;
    for (const filter_info& filter : filters) {
        largest = std::max(largest, needed_bytes(request{{filter}}, side, side, workers));
        all_results += std::uint64_t{side} * side * filter.scale * filter.scale * 4;
    }
    const filter_info hq3x = filter_named("hq3x");
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::uint64_t estimate;
    } cases[] = {
        {"scale", {"scale", in.string(), "-f", "hq3x", "-j", "2", "-o", (scratch.path() / "out.png").string()},
         needed_bytes(request{{hq3x}}, side, side, workers)},
        {"compare", {"compare", in.string(), "-j", "2", "-o", (scratch.path() / "gallery").string()}, largest},
    };
    ASSERT_LT(largest, all_results);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const process_result result = run_tool(c.arguments);
        ASSERT_EQ(result.exit_code, 0) << result.error;
        EXPECT_LT(result.peak_kilobytes, base_kilobytes + static_cast<long>(c.estimate >> 10));
        std::printf("%s: %ld KiB held at most, %llu KiB estimated\n", c.what, result.peak_kilobytes,
                    static_cast<unsigned long long>(c.estimate >> 10));
    }
}

// A chain whose intermediate image passes the pixel limit is refused before anything is allocated.
TEST(MemoryTest, AChainIsCheckedStageByStage) {
    scratch_directory scratch;
    const process_result result = run_tool({"scale", MERVALO_SPRITE, "-f", "hq3x,hq3x,hq3x,hq3x,hq3x,hq3x,hq3x", "-o",
                                            (scratch.path() / "out.png").string()});
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_NE(result.error.find("stage 6 of the chain (HQ3x) would make 20412x19683 pixels, over the limit of "
                                "67108864 pixels"),
              std::string::npos)
        << result.error;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers' shadow memory (and AddressSanitizer's quarantine) change the memory held.
    EXPECT_LT(result.peak_kilobytes, 64l << 10);
#endif
}

}  // namespace
}  // namespace mervalo::tool::testing
