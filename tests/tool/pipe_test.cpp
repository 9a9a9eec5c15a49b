// `mervalo pipe` run as a process: frames in, frames out, against the library
// called directly with a margin that repeats the frame's edge pixels.
#include <gtest/gtest.h>
#include <mervalo.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tool_process.h"

namespace mervalo::tool::testing {
namespace {

std::uint32_t scale_of(std::uint32_t id) {
    std::uint32_t width = 0, height = 0;
    mervalo_size(id, &width, &height, 1, 1);
    return width;
}

// Frames of random colours from a small palette, so that the filters' equality
// rules fire, and a random fourth byte that must not matter.
std::string random_frames(std::uint32_t width, std::uint32_t height, std::uint32_t count, std::uint32_t seed) {
    constexpr std::uint32_t palette[] = {0x000000, 0xFFFFFF, 0xE04040, 0x40A0E0, 0x208020};
    std::mt19937 random(seed);
    std::string bytes;
    for (std::uint64_t i = 0; i < std::uint64_t{width} * height * count; ++i) {
        const std::uint32_t colour = palette[random() % std::size(palette)];
        bytes += static_cast<char>(colour & 0xFF);
        bytes += static_cast<char>(colour >> 8 & 0xFF);
        bytes += static_cast<char>(colour >> 16 & 0xFF);
        bytes += static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// One frame rendered by the library: a margin as wide as any filter reads on
// every side and the extension to the minimum size both repeat the nearest
// frame pixel; the result is cropped to scale * the frame's size.
std::string expected_frame(std::uint32_t id, const std::string& frame, std::uint32_t width, std::uint32_t height) {
    const mervalo_facts facts = mervalo_facts_of(id);
    const std::uint32_t scale = scale_of(id);
    const std::uint32_t extended_width = std::max(width, facts.min_width);
    const std::uint32_t extended_height = std::max(height, facts.min_height);
    const std::uint32_t margin = mervalo_widest_margin(), padded_width = extended_width + 2 * margin;
    std::vector<std::uint32_t> padded(std::size_t{padded_width} * (extended_height + 2 * margin));
    for (std::uint32_t y = 0; y < extended_height + 2 * margin; ++y) {
        for (std::uint32_t x = 0; x < padded_width; ++x) {
            const auto nearest_x = std::clamp<std::int64_t>(std::int64_t{x} - margin, 0, width - 1);
            const auto nearest_y = std::clamp<std::int64_t>(std::int64_t{y} - margin, 0, height - 1);
            const auto* bytes = reinterpret_cast<const unsigned char*>(frame.data()) + 4 * (nearest_y * width + nearest_x);
            padded[std::size_t{y} * padded_width + x] = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
        }
    }
    const std::uint32_t rendered_width = scale * extended_width;
    std::vector<std::uint32_t> rendered(std::size_t{rendered_width} * scale * extended_height);
    mervalo_render(id, rendered.data(), static_cast<std::int32_t>(4 * rendered_width),
                   padded.data() + margin * padded_width + margin, static_cast<std::int32_t>(4 * padded_width),
                   extended_width, extended_height);
    std::string out;
    for (std::uint32_t y = 0; y < scale * height; ++y) {
        for (std::uint32_t x = 0; x < scale * width; ++x) {
            const std::uint32_t colour = rendered[std::size_t{y} * rendered_width + x];
            out += static_cast<char>(colour & 0xFF);
            out += static_cast<char>(colour >> 8 & 0xFF);
            out += static_cast<char>(colour >> 16 & 0xFF);
            out += static_cast<char>(0xFF);
        }
    }
    return out;
}

std::string expected_frames(std::uint32_t id, const std::string& frames, std::uint32_t width, std::uint32_t height) {
    const std::size_t frame_bytes = std::size_t{4} * width * height;
    std::string out;
    for (std::size_t start = 0; start + frame_bytes <= frames.size(); start += frame_bytes) {
        out += expected_frame(id, frames.substr(start, frame_bytes), width, height);
    }
    return out;
}

process_result run_pipe(std::vector<std::string> arguments, const std::string& input,
                        input_kind from = input_kind::file) {
    arguments.insert(arguments.begin(), "pipe");
    return run_tool(arguments, input, {"MERVALO_PLUGIN=" MERVALO_PLUGIN_PATH}, from);
}

// Input from a regular file is read where its rows lie, by several threads at once; from a pipe,
// in turn by one.
constexpr input_kind input_kinds[] = {input_kind::file, input_kind::pipe};

// As many threads as cores, or more.
std::string every_core() { return std::to_string(std::max(1u, std::thread::hardware_concurrency())); }

std::string kind_text(input_kind from) { return from == input_kind::pipe ? "from a pipe" : "from a file"; }

std::string size_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

TEST(PipeTest, FramesEqualTheLibraryWithEdgePixelsAsMargin) {
    struct frame_case {
        std::uint32_t width, height, frames;
        const char* jobs;
    };
    // 7x5 over several frames, on one thread and several; frames wide enough to be cut into bands,
    // each reading rows of the bands beside it; the rest are below some filter's minimum size.
    constexpr frame_case cases[] = {{7, 5, 3, "2"}, {9, 70, 3, "1"}, {9, 200, 4, "4"}, {2000, 70, 2, "1"},
                                    {2000, 70, 2, "3"}, {1, 1, 1, "2"}, {5, 1, 2, "1"}, {1, 4, 1, "2"}};
    for (std::uint32_t id = 1; id < MERVALO_FILTER_COUNT; ++id) {
        for (const frame_case& frame : cases) {
            const std::string input = random_frames(frame.width, frame.height, frame.frames, id * 31 + frame.width);
            const std::string expected = expected_frames(id, input, frame.width, frame.height);
            for (const input_kind from : input_kinds) {
                SCOPED_TRACE(std::string(mervalo_name(id)) + " " + size_text(frame.width, frame.height) + " -j " +
                             frame.jobs + " " + kind_text(from));
                const process_result result = run_pipe(
                    {"-f", mervalo_name(id), "--size", size_text(frame.width, frame.height), "-j", frame.jobs}, input,
                    from);
                EXPECT_EQ(result.exit_code, 0) << result.error;
                EXPECT_EQ(result.error, "");
                EXPECT_TRUE(result.output == expected);
            }
        }
    }
}

TEST(PipeTest, FramesInPiecesEqualFramesOnOneThread) {
    struct frame_case {
        const char* filter;
        std::uint32_t width, height, frames;
    };
    // A filter with a margin and one whose edge rows stand in for missing ones; heights that the
    // bands do not share evenly, and frames of more bands than there are threads.
    constexpr frame_case cases[] = {{"epxplus", 37, 203, 5}, {"hq3x", 37, 203, 5}, {"hq3x", 300, 1001, 3}};
    for (const frame_case& frame : cases) {
        const std::string size = size_text(frame.width, frame.height);
        const std::string input = random_frames(frame.width, frame.height, frame.frames, frame.height);
        const process_result one = run_pipe({"-f", frame.filter, "--size", size, "-j", "1"}, input);
        ASSERT_EQ(one.exit_code, 0) << one.error;
        for (const input_kind from : input_kinds) {
            // On every core, a file is read by the workers alone.
            for (const std::string& jobs : {std::string("4"), std::string("7"), every_core()}) {
                SCOPED_TRACE(std::string(frame.filter) + " " + size + " -j " + jobs + " " + kind_text(from));
                const process_result result = run_pipe({"-f", frame.filter, "--size", size, "-j", jobs}, input, from);
                EXPECT_EQ(result.exit_code, 0) << result.error;
                EXPECT_TRUE(result.output == one.output);
            }
        }
    }
}

TEST(PipeTest, InputEndingInsideAFrameIsAnErrorAfterTheWholeFrames) {
    struct frame_case {
        std::uint32_t width, height;
        std::string jobs;
    };
    // Frames of one band, and frames of two, which the input may end inside of.
    const frame_case cases[] = {{6, 4, "1"}, {4100, 40, "3"}, {4100, 40, every_core()}};
    for (const frame_case& frame : cases) {
      for (const input_kind from : input_kinds) {
        const std::string size = size_text(frame.width, frame.height);
        const std::size_t frame_bytes = std::size_t{4} * frame.width * frame.height;
        const std::string whole = random_frames(frame.width, frame.height, 2, 7);
        for (std::size_t extra : {std::size_t{1}, std::size_t{4}, std::size_t{95}, frame_bytes / 2 + 2}) {
            SCOPED_TRACE(size + " -j " + frame.jobs + ", " + std::to_string(extra) + " bytes more " + kind_text(from));
            const process_result result =
                run_pipe({"-f", "hq2x", "--size", size, "-j", frame.jobs},
                         whole + random_frames(frame.width, frame.height, 1, 8).substr(0, extra), from);
            EXPECT_EQ(result.exit_code, 4);
            EXPECT_NE(result.error.find("ends inside frame 3: " + std::to_string(extra) + " of its " +
                                        std::to_string(frame_bytes) + " bytes"),
                      std::string::npos)
                << result.error;
            EXPECT_TRUE(result.output == expected_frames(8, whole, frame.width, frame.height));
        }
      }
    }
}

TEST(PipeTest, InputEndingAfterAPauseInsideALongFrameIsAnError) {
    // Seven bands a frame on one thread: the input pauses with the rows of the second frame's fourth
    // band there, which waits for room in the ring behind bands that are never written, then ends.
    constexpr std::uint32_t width = 4100, height = 200, rows_there = 170;
    scratch_directory scratch;
    const auto frames = scratch.path() / "frames.raw";
    const std::string whole = random_frames(width, height, 1, 9);
    const std::string cut = random_frames(width, height, 1, 10).substr(0, std::size_t{4} * width * rows_there);
    write_whole_file(frames, whole + cut);
    const process_result result = run_process(
        {"bash", "-c", "(cat \"$1\"; sleep 0.3) | \"$0\" pipe -f hq2x --size 4100x200 -j 1", MERVALO_TOOL,
         frames.string()},
        "", {"MERVALO_PLUGIN=" MERVALO_PLUGIN_PATH});
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_NE(result.error.find("ends inside frame 2"), std::string::npos) << result.error;
    EXPECT_TRUE(result.output == expected_frames(8, whole, width, height));
}

TEST(PipeTest, ReaderGoingAwayIsAnOutputError) {
    // Four megabytes a frame: more than the pipe holds even enlarged (1 MiB), so the first frame's
    // write meets the closed end.
    scratch_directory scratch;
    const auto frames = scratch.path() / "frames.raw";
    write_whole_file(frames, random_frames(512, 512, 2, 5));
    // From the file itself, and from a pipe, on threads waiting for the input or for room for bands.
    for (const char* command : {"\"$0\" pipe -f hq2x --size 512x512 < \"$1\" | true; exit ${PIPESTATUS[0]}",
                                "cat \"$1\" \"$1\" | \"$0\" pipe -f hq2x --size 512x512 -j 4 | true; exit ${PIPESTATUS[1]}"}) {
        SCOPED_TRACE(command);
        const process_result result =
            run_process({"bash", "-c", command, MERVALO_TOOL, frames.string()}, "", {"MERVALO_PLUGIN=" MERVALO_PLUGIN_PATH});
        EXPECT_EQ(result.exit_code, 5);
        EXPECT_NE(result.error.find("writing frame 1: Broken pipe"), std::string::npos) << result.error;
    }
}

TEST(PipeTest, EmptyInputIsNoFrames) {
    const process_result result = run_pipe({"-f", "epx", "--size", "4x4"}, "");
    EXPECT_EQ(result.exit_code, 0) << result.error;
    EXPECT_EQ(result.output, "");
}

TEST(PipeTest, FrameBuffersAreTakenAsTheFramesCome) {
    // Frames of 256 MiB, which magnified would be 1 GiB each: none comes, so nearly nothing is held.
    const process_result result = run_pipe({"-f", "hq2x", "--size", "8192x8192", "-j", "4"}, "");
    EXPECT_EQ(result.exit_code, 0) << result.error;
    EXPECT_EQ(result.output, "");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers' shadow memory is not the tool's.
    EXPECT_LT(result.peak_kilobytes, 64l << 10);
#endif
}

TEST(PipeTest, FramesNeedingMoreThanTheMemoryAreRefusedBeforeReading) {
    struct memory_case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const memory_case cases[] = {
        {{"-f", "hq3x", "--size", "8192x8192", "--memory", "512M"}, "more than --memory 512 MiB"},
        {{"-f", "hq2x", "--size", "64x64", "--memory", "10K"}, "more than --memory 10 KiB"},
        {{"-f", "hq2x", "--size", "64x64", "--memory", "lots"}, "--memory"},
    };
    for (const memory_case& memory : cases) {
        SCOPED_TRACE(memory.message);
        const process_result result = run_pipe(memory.arguments, random_frames(64, 64, 1, 3));
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.error.find(memory.message), std::string::npos) << result.error;
        EXPECT_EQ(result.output, "");
    }
}

TEST(PipeTest, ReadsAFileFromWhereItsOffsetStands) {
    scratch_directory scratch;
    const auto frames = scratch.path() / "frames.raw";
    const std::string input = random_frames(9, 70, 3, 11);
    write_whole_file(frames, "skip" + input);
    // The shell's own descriptor, moved on by four bytes before the tool takes it.
    const process_result result = run_process(
        {"bash", "-c", "{ dd bs=4 count=1 of=/dev/null status=none; \"$0\" pipe -f hq2x --size 9x70 -j 3; } < \"$1\"",
         MERVALO_TOOL, frames.string()},
        "", {"MERVALO_PLUGIN=" MERVALO_PLUGIN_PATH});
    EXPECT_EQ(result.exit_code, 0) << result.error;
    EXPECT_TRUE(result.output == expected_frames(8, input, 9, 70));
}

TEST(PipeTest, ClosedStandardInputIsNeverOneOfItsOwnDescriptors) {
    // Standard input closed, or open on /dev/null where the tool reopens it: no frames either way,
    // and never a wait on the run's own descriptors.
    const process_result result = run_process(
        {"bash", "-c", "\"$0\" pipe -f hq2x --size 4x4 -j 3 <&-", MERVALO_TOOL}, "",
        {"MERVALO_PLUGIN=" MERVALO_PLUGIN_PATH});
    EXPECT_EQ(result.output, "");
    if (result.exit_code != 0) {
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_NE(result.error.find("standard input is closed"), std::string::npos) << result.error;
    }
}

TEST(PipeTest, RendersOnTheThreadsTheSystemStarts) {
    // The limit counts the tasks of a user: a user of its own, which only root can become.
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run the tool as a user of its own";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's runtime starts threads of its own, which the limit counts";
#endif
    const std::string user = std::to_string(200000 + ::getpid() % 100000);
    struct limit_case {
        const char* tasks;
        bool renders;  // or else it may stop before reading, with why
    };
    // The tool's own thread, a reader and a writer at least (a runtime such as TSan's may take a
    // task of its own), and fewer render threads than asked for.
    constexpr limit_case cases[] = {{"1", false}, {"2", false}, {"3", false}, {"5", true}};
    const std::string input = random_frames(300, 200, 3, 9);
    const std::string expected = expected_frames(8, input, 300, 200);
    for (const limit_case& limit : cases) {
        for (const input_kind from : input_kinds) {
            SCOPED_TRACE(std::string("--nproc=") + limit.tasks + " " + kind_text(from));
            const process_result result = run_process(
                {"prlimit", std::string("--nproc=") + limit.tasks, "setpriv", "--reuid=" + user, "--regid=" + user,
                 "--clear-groups", MERVALO_TOOL, "pipe", "-f", "hq2x", "--size", "300x200", "-j", "6"},
                input, {"MERVALO_PLUGIN=" MERVALO_PLUGIN_PATH}, from);
            if (limit.renders || result.exit_code == 0) {
                EXPECT_EQ(result.exit_code, 0) << result.error;
                EXPECT_TRUE(result.output == expected);
            } else {
                EXPECT_EQ(result.exit_code, 5);
                EXPECT_NE(result.error.find("cannot start its reader and writer threads"), std::string::npos)
                    << result.error;
                EXPECT_EQ(result.output, "");
            }
        }
    }
}

TEST(PipeTest, BadArgumentsAreUsageErrorsWithoutOutput) {
    struct bad_case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const bad_case cases[] = {
        {{"--size", "4x4"}, "no filter"},
        {{"-f", "hq2x"}, "no frame size"},
        {{"-f", "hq9x", "--size", "4x4"}, "unknown filter 'hq9x'"},
        {{"-f", "99", "--size", "4x4"}, "unknown filter '99'"},
        {{"-f", "None", "--size", "4x4"}, "unknown filter 'None'"},
        {{"-f", "hq2x,hq2x", "--size", "4x4"}, "one filter"},
        {{"-f", "hq2x", "--size", "320"}, "--size expects WxH"},
        {{"-f", "hq2x", "--size", "x240"}, "--size expects WxH"},
        {{"-f", "hq2x", "--size", "0x10"}, "--size expects WxH"},
        {{"-f", "hq2x", "--size", "10x0"}, "--size expects WxH"},
        {{"-f", "hq2x", "--size", "-5x5"}, "--size expects WxH"},
        {{"-f", "hq2x", "--size", "10x10x"}, "--size expects WxH"},
        {{"-f", "hq2x", "--size", "4294967296x1"}, "--size expects WxH"},
        {{"-f", "hq2x", "--size", "100000x100000"}, "more than --max-pixels"},
        {{"-f", "hq2x", "--size", "40x30", "--max-pixels", "1000"}, "more than --max-pixels"},
        {{"-f", "hq3x", "--size", "200000000x1", "--max-pixels", "300000000"}, "too large for HQ3x"},
        {{"-f", "hq3x", "--size", "1x1000000000", "--max-pixels", "2000000000"}, "too large for HQ3x"},
        {{"-f", "hq2x", "--size", "4x4", "--max-pixels", "lots"}, "--max-pixels expects"},
        {{"-f", "hq2x", "--size"}, "--size needs a value"},
        {{"-f", "hq2x", "--size", "4x4", "--fast"}, "unknown option '--fast'"},
        {{"-f", "hq2x", "--size", "4x4", "frames.raw"}, "unexpected argument 'frames.raw'"},
    };
    for (const bad_case& bad : cases) {
        SCOPED_TRACE(bad.message);
        const process_result result = run_pipe(bad.arguments, random_frames(4, 4, 1, 3));
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.error.find(bad.message), std::string::npos) << result.error;
        EXPECT_EQ(result.output, "");
    }
}

TEST(PipeTest, HelpGoesToStandardOutput) {
    const process_result result = run_pipe({"--help"}, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.output.find("usage: mervalo pipe"), std::string::npos);
}

}  // namespace
}  // namespace mervalo::tool::testing
