// The binary under hostile conditions: devices, FIFOs and links in place of files, standard input
// as the output, a full standard output, long names, signals during the write, and the memory it
// holds for large images.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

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
