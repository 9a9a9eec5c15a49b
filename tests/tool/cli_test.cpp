// The `mervalo` binary run as a user would: success paths, the bad-input table, help and version.
#include <gtest/gtest.h>
#include <mervalo.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "loaded_plugin.h"
#include "png_fixtures.h"
#include "commands.h"
#include "png_io.h"
#include "tool_process.h"
#include "upscale.h"

namespace mervalo::tool::testing {
namespace {

namespace fs = std::filesystem;

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Deterministic for a given seed, since the standard fixes the output of mt19937. An opaque image
// draws one random number per pixel; with has_alpha the short-circuit lets a second draw happen,
// so the same seed gives different colour patterns with and without transparency.
image random_image(std::uint32_t width, std::uint32_t height, bool has_alpha, std::uint32_t seed) {
    std::mt19937 random(seed);
    image picture{width, height, {}, has_alpha};
    // Widened before multiplying, so the product is computed in size_t and not in 32 bits.
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        const std::uint32_t colour = random() % 2 ? 0x203040u : 0xE0C0A0u;
        // Pixels are 0xAARRGGBB. With has_alpha about one in three gets alpha 0 but keeps its
        // colour bits, such as 0x00203040, so a pixel comparison also notices a change to the
        // colour under a transparent pixel.
        picture.pixels.push_back(colour | (has_alpha && random() % 3 == 0 ? 0u : 0xFF000000u));
    }
    return picture;
}

// A failed encode is recorded with EXPECT_TRUE because ASSERT_TRUE needs a function returning
// void; the caller then goes on with whatever bytes there are. The result is a string because
// files and standard input are both handed over as strings here.
std::string png_of(const image& picture) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(encode_png(picture, bytes, error)) << error;
    return as_text(bytes);
}

image decoded(const std::string& bytes) { return decoded_png(bytes); }

// Lists files and directories at any depth as paths relative to the directory, in a set, so the
// order of iteration doesn't matter. An empty directory left behind shows up too. fs::relative
// resolves symbolic links, so a link to a file in the same tree is listed under its target's name.
std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory))
        names.insert(fs::relative(entry.path(), directory).string());
    return names;
}

// "s3.PNG" (built by appending: GCC 12 warns falsely on "s" + std::to_string(i)).
std::string sprite_name(int i) {
    std::string name = "s";
    name += std::to_string(i);
    // The capitals matter: the directory scan has to accept the extension whatever its case, and
    // the output has to keep the spelling of the input.
    name += ".PNG";
    return name;
}

// Counts newline characters, so text after the last newline adds nothing. A count of 1 for an
// error therefore means one newline in total: a message without its final newline gives 0, and one
// wrapped onto a second line gives 2.
std::size_t lines_in(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(CliTest, ScalesOneFileWithTheLibraryBesideTheBinary) {
    scratch_directory scratch;
    const fs::path in = scratch.path() / "in.png", out = scratch.path() / "out.png";
    write_whole_file(in, png_of(random_image(9, 5, false, 1)));
    // No --plugin and no MERVALO_PLUGIN: the build tree's library is found from the binary's place.
    ::unsetenv("MERVALO_PLUGIN");
    // The empty last argument passes no MERVALO_PLUGIN setting to the child, which together with
    // the unsetenv above leaves the tool to search for the library itself.
    const process_result result = run_tool({"scale", in.string(), "-f", "scale3x", "-o", out.string()}, "", {});
    ASSERT_EQ(result.exit_code, 0) << result.error;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error, "");  // one image: no summary
    const std::string bytes = read_whole_file(out);
    // Byte 25 of a PNG is the colour type: 8 bytes of signature, 4 of chunk length, 4 of chunk
    // name, 4 of width, 4 of height and 1 of bit depth come before it. Reading it raw shows what
    // was stored, which decoded pixels alone would not: an opaque input must not gain an alpha
    // channel.
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[25]), PNG_COLOR_TYPE_RGB);
    const image scaled = decoded(bytes);
    EXPECT_EQ(scaled.width, 27u);
    EXPECT_EQ(scaled.height, 15u);
    // The exact listing also proves that no temporary file stays beside the output.
    EXPECT_EQ(names_in(scratch.path()), (std::set<std::string>{"in.png", "out.png"}));
}

// The binary copied into an install-like tree finds the plug-in beside itself or in the library
// directory next to its own; with neither, the paths it tried are in the message.
TEST(CliTest, FindsThePluginBesideTheBinaryOrInTheInstallTree) {
    ::unsetenv("MERVALO_PLUGIN");
    const fs::path library = MERVALO_PLUGIN_PATH;
    scratch_directory scratch;
    const fs::path alone = scratch.path() / "alone", beside = scratch.path() / "beside",
                   installed = scratch.path() / "prefix" / "bin";
    for (const fs::path& directory : {alone, beside, installed}) {
        fs::create_directories(directory);
        // copy_file carries the permissions over, so the copy can be executed.
        fs::copy_file(MERVALO_TOOL, directory / "mervalo");
    }
    fs::copy_file(library, beside / library.filename());
    // copy_file doesn't create parent directories, so the library directory has to exist first.
    // Its path is joined to the directory of the binary, just as the tool must derive it from its
    // own place.
    fs::create_directories(installed / MERVALO_LIBRARY_FROM_BINARY);
    fs::copy_file(library, installed / MERVALO_LIBRARY_FROM_BINARY / library.filename());

    for (const fs::path& directory : {beside, installed}) {
        SCOPED_TRACE(directory);
        // run_process takes the program as its first argument, so the copy in this directory runs
        // and its own place decides where the search starts.
        const process_result result = run_process({(directory / "mervalo").string(), "list"}, "", {});
        EXPECT_EQ(result.exit_code, 0) << result.error;
        EXPECT_EQ(lines_in(result.output), std::size_t{MERVALO_FILTER_COUNT});  // a heading and a line per filter
    }
    // This directory holds the binary and no library, so the search has to fail. Exit code 3 is
    // also what the bad-input table expects for a plug-in that is missing or incomplete.
    const process_result missing = run_process({(alone / "mervalo").string(), "list"}, "", {});
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_EQ(lines_in(missing.error), 1u) << missing.error;
    EXPECT_NE(missing.error.find(library.filename().string()), std::string::npos) << missing.error;
    // It names every place it tried and the two ways to give one.
    EXPECT_NE(missing.error.find("cannot find the filter plug-in: tried " + (alone / library.filename()).string() + ", "),
              std::string::npos)
        << missing.error;
    EXPECT_NE(missing.error.find("; give one with --plugin PATH or MERVALO_PLUGIN=PATH"), std::string::npos);
    EXPECT_EQ(missing.output, "");
}

TEST(CliTest, StandardInputToStandardOutputWithAChain) {
    // The two stages multiply: 4x3 becomes 8x6 after EPX and 16x12 after Scale2x. Since the PNG
    // itself goes to standard output, a stray message there would break the decoding below.
    const process_result result = run_tool({"scale", "-", "-f", "EPX,Scale2x", "-o", "-"}, png_of(random_image(4, 3, true, 2)));
    ASSERT_EQ(result.exit_code, 0) << result.error;
    EXPECT_EQ(static_cast<std::uint8_t>(result.output[25]), PNG_COLOR_TYPE_RGB_ALPHA);
    const image scaled = decoded(result.output);
    EXPECT_EQ(scaled.width, 16u);
    EXPECT_EQ(scaled.height, 12u);
}

// The expected pixels come from the same pipeline called in this process, so the test covers what
// lies between the command line and the pipeline: parsing of filters and edges, reading and
// writing. It doesn't judge the filters themselves.
TEST(CliTest, WritesWhatThePipelineRendersForTheOptionsGiven) {
    scratch_directory scratch;
    const fs::path in = scratch.path() / "in.png", out = scratch.path() / "out.png";
    const image source = random_image(11, 8, true, 5);
    write_whole_file(in, png_of(source));
    // The rows cover three ways to name filters: a hyphenated lower-case name, a chain and a
    // number, 12 being LQ2x in the listing. The last row pairs "clamp" with a default-constructed
    // edge_policy, so it also pins clamp as the default.
    const struct {
        const char* filters;
        const char* edge;
        edge_policy edges;
    } cases[] = {
        {"epx-plus", "wrap", {edge_policy::mode::wrap, 0}},
        {"scale2x,lq2x", "#FF8000", {edge_policy::mode::colour, 0xFF8000}},
        {"12", "clamp", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filters);
        // Each round writes to the same out.png, so from the second round on the tool has to
        // replace an existing file; a stale one would fail the comparison below.
        const process_result result =
            run_tool({"scale", in.string(), "-f", c.filters, "--edge", c.edge, "-o", out.string()});
        ASSERT_EQ(result.exit_code, 0) << result.error;
        std::string error;
        // Checked with ASSERT_TRUE because the chain is dereferenced on the next line.
        const std::optional<std::vector<filter_info>> chain = parse_filter_chain(test_plugin(), c.filters, error);
        ASSERT_TRUE(chain) << error;
        const image expected = upscale_chain(test_plugin(), *chain, source, c.edges);
        EXPECT_EQ(decoded(read_whole_file(out)).pixels, expected.pixels);
    }
}

// Bands are exact: one thread and several write the same files byte for byte, for every filter, with
// and without transparency, with the image's own edges and with surroundings cut away afterwards.
// Two images on six threads: each in bands on three.
TEST(CliTest, OneThreadAndSeveralWriteTheSameBytes) {
    scratch_directory scratch;
    const fs::path opaque = scratch.path() / "opaque.png", alpha = scratch.path() / "alpha.png";
    write_whole_file(opaque, png_of(random_image(23, 97, false, 11)));
    write_whole_file(alpha, png_of(random_image(19, 83, true, 12)));
    for (const filter_info& filter : test_plugin().filters()) {
        for (const char* edge : {"clamp", "wrap"}) {
            SCOPED_TRACE(filter.name + " --edge " + edge);
            // Both directories are reused for each filter and edge, so later runs replace the
            // files of earlier ones. The exit code is asserted before comparing, since two failed
            // runs would leave two matching sets of old files.
            const fs::path one = scratch.path() / "one", several = scratch.path() / "several";
            for (const auto& [jobs, out] : {std::pair{"1", one}, std::pair{"6", several}}) {
                const process_result result = run_tool({"scale", opaque.string(), alpha.string(), "-f", filter.name,
                                                        "--edge", edge, "-j", jobs, "-q", "-O", out.string()});
                ASSERT_EQ(result.exit_code, 0) << result.error;
            }
            // Whole files are compared, so the encoding has to be independent of the thread count
            // as well as the pixels. EXPECT_TRUE on the equality keeps a failure from printing
            // binary data.
            for (const char* name : {"opaque.png", "alpha.png"})
                EXPECT_TRUE(read_whole_file(one / name) == read_whole_file(several / name)) << name;
        }
    }
}

TEST(CliTest, ManyInputsAndDirectoriesInParallelWithASummary) {
    scratch_directory scratch;
    // Neither "out" nor "nested" exists yet, so the tool has to create both levels.
    const fs::path sprites = scratch.path() / "sprites", out = scratch.path() / "out" / "nested";
    fs::create_directories(sprites);
    // Each sprite has its own width, 3 to 8, and the odd ones have alpha. If parallel jobs mixed
    // up their results, the size or alpha checks at the end would show it.
    for (int i = 0; i < 6; ++i)
        write_whole_file(sprites / sprite_name(i), png_of(random_image(3 + i, 2, i % 2 == 1, i)));
    // Left out of the scan without counting as a failure: six sprites and extra.png make the 7 of
    // 7 in the summary.
    write_whole_file(sprites / "notes.txt", "not an image, not a .png name either");
    write_whole_file(scratch.path() / "extra.png", png_of(random_image(2, 2, false, 9)));
    const process_result result = run_tool({"scale", sprites.string(), (scratch.path() / "extra.png").string(), "-f",
                                            "lq2x", "--edge", "#102030", "-j", "3", "-O", out.string()});
    ASSERT_EQ(result.exit_code, 0) << result.error;
    EXPECT_EQ(lines_in(result.error), 1u) << result.error;
    EXPECT_NE(result.error.find("scaled 7 of 7 images with LQ2x (2x)"), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find('\r'), std::string::npos);  // no progress bar off a terminal
    // Outputs land directly in the output directory: the name "sprites" of the input directory is
    // not repeated below it.
    EXPECT_EQ(names_in(out), (std::set<std::string>{"s0.PNG", "s1.PNG", "s2.PNG", "s3.PNG", "s4.PNG", "s5.PNG", "extra.png"}));
    for (int i = 0; i < 6; ++i) {
        const image scaled = decoded(read_whole_file(out / sprite_name(i)));
        // LQ2x doubles the width: sprite 4 is 7 pixels wide and must come out 14 wide.
        EXPECT_EQ(scaled.width, 2u * (3 + i));
        EXPECT_EQ(scaled.has_alpha, i % 2 == 1);
    }
}

TEST(CliTest, SomeFailedInputsDoNotStopTheOthers) {
    scratch_directory scratch;
    const fs::path good = scratch.path() / "good.png", bad = scratch.path() / "bad.png", out = scratch.path() / "out";
    write_whole_file(good, png_of(random_image(3, 3, false, 4)));
    write_whole_file(bad, "BM: a bitmap, which the tool does not read");
    // With one job and the bad file named first, the good one can come out only if the tool
    // carries on after a failure.
    const process_result result = run_tool({"scale", bad.string(), good.string(), "-f", "epx", "-O", out.string(), "-j", "1"});
    // Exit code 1 stands for a partial failure; where no input succeeds, the bad-input table
    // expects 4.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.error.find("bad.png: not a PNG file"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("scaled 1 of 2 images"), std::string::npos) << result.error;
    EXPECT_EQ(names_in(out), std::set<std::string>{"good.png"});
}

// The scratch directory of a bad-input case, with files of every kind of damage.
struct bad_files {
    scratch_directory scratch;
    // The size is tied to the limits in the table below. 10x10 is 100 pixels, one over
    // "--max-pixels 99". Under a limit of 1000, the first HQ3x stage makes 30x30, or 900 pixels,
    // and passes; the second would make 90x90, or 8100, and is the stage named in the message.
    std::string good_bytes = png_of(random_image(10, 10, false, 7));

    // Runs after good_bytes is initialised, since members come before the constructor body. The
    // FIFO made at the end has no writer, so a plain blocking open for reading would hang; its
    // table row expects an error instead.
    bad_files() {
        const fs::path& dir = scratch.path();
        write_whole_file(dir / "good.png", good_bytes);
        write_whole_file(dir / "text.png", "hello, I am not a picture\n");
        write_whole_file(dir / "empty.png", "");
        // Half of the file still begins with the PNG signature, so the expected message is
        // "corrupt PNG" and not "not a PNG file".
        write_whole_file(dir / "truncated.png", good_bytes.substr(0, good_bytes.size() / 2));
        std::string corrupt = good_bytes;
        // The signature and the header chunk end at offset 33, so byte 45 lies beyond them and the
        // size in the header stays readable. XOR with a nonzero value is sure to change the byte.
        // The cast is needed because the operands are promoted to int.
        corrupt[45] = static_cast<char>(corrupt[45] ^ 0x5A);
        write_whole_file(dir / "corrupt.png", corrupt);
        // Static, because the table builds a new bad_files for each row and these two need to be
        // assembled just once. The first claims 100000x100000, or 10,000,000,000 pixels, which
        // doesn't fit in 32 bits, with 301 bytes of data behind it. The second claims a single
        // pixel with 64 MiB of data, so a limit on the size in the header alone would let it
        // through.
        static const std::string huge = as_text(assembled_png(100000, 100000, std::vector<std::uint8_t>(301)));
        static const std::string bomb = as_text(assembled_png(1, 1, std::vector<std::uint8_t>(64u << 20)));
        write_whole_file(dir / "huge.png", huge);
        write_whole_file(dir / "bomb.png", bomb);
        write_whole_file(dir / "file", "a file where a directory should be");
        // Stands for the result of an earlier run; a failed run must leave it as it is.
        write_whole_file(dir / "out.png", "the previous result");
        fs::create_directories(dir / "folder");
        // Writing through this link would destroy good.png, so comparing path names is not enough
        // to recognise the input.
        fs::create_symlink(dir / "good.png", dir / "link.png");
        ::mkfifo((dir / "fifo.png").c_str(), 0644);
    }
};

TEST(CliTest, BadInputGivesOneLineAndAnExitCodeAndLeavesNoFile) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;  // "@" stands for the scratch directory
        // The table uses four codes: 2 for wrong arguments, 3 for the plug-in, 4 for an input that
        // can't be read or exceeds a limit, and 5 for an output that can't or mustn't be written.
        int exit_code;
        // A fragment of the expected line, not the whole, because messages may contain the scratch
        // path, which isn't known here.
        const char* message;
    } cases[] = {
        {"missing input", {"scale", "@/missing.png", "-f", "epx", "-o", "@/new.png"}, 4, "missing.png: cannot open"},
        {"not a PNG", {"scale", "@/text.png", "-f", "epx", "-o", "@/new.png"}, 4, "text.png: not a PNG file"},
        {"empty file", {"scale", "@/empty.png", "-f", "epx", "-o", "@/new.png"}, 4, "not a PNG file"},
        {"endless input", {"scale", "/dev/zero", "-f", "epx", "-o", "@/new.png"}, 4, "not a PNG file"},
        {"truncated", {"scale", "@/truncated.png", "-f", "epx", "-o", "@/new.png"}, 4, "corrupt PNG"},
        {"corrupt", {"scale", "@/corrupt.png", "-f", "epx", "-o", "@/new.png"}, 4, "corrupt PNG"},
        {"absurd size", {"scale", "@/huge.png", "-f", "epx", "-o", "@/new.png"}, 4, "over the limit"},
        {"over --max-pixels", {"scale", "@/good.png", "-f", "epx", "--max-pixels", "99", "-o", "@/new.png"}, 4,
         "over the limit of 99 pixels"},
        {"decompression bomb", {"scale", "@/bomb.png", "-f", "epx", "-o", "@/new.png"}, 4, "inflates to more"},
        {"FIFO without a writer", {"scale", "@/fifo.png", "-f", "epx", "-o", "@/new.png"}, 4, "not a regular file"},
        {"chain past the pixel limit", {"scale", "@/good.png", "-f", "hq3x,hq3x,hq3x", "--max-pixels", "1000", "-o",
                                        "@/new.png"}, 4, "stage 2 of the chain (HQ3x) would make 90x90 pixels"},
        {"over the memory budget", {"scale", "@/good.png", "-f", "hq3x", "--memory", "1K", "-o", "@/new.png"}, 4,
         "over the memory budget of"},
        {"compare over the memory budget", {"compare", "@/good.png", "--memory", "1K", "-o", "@/gallery"}, 4,
         "over the memory budget of"},
        {"bad memory", {"scale", "@/good.png", "-f", "epx", "--memory", "2T", "-o", "@/new.png"}, 2, "--memory expects"},
        {"every input failed: no -O DIR", {"scale", "@/corrupt.png", "-f", "epx", "-O", "@/made"}, 4,
         "corrupt PNG"},
        {"input is a directory", {"scale", "@/folder", "-f", "epx", "-o", "@/new.png"}, 2, "-o takes one input"},
        {"unknown filter", {"scale", "@/good.png", "-f", "hq4x", "-o", "@/new.png"}, 2, "unknown filter 'hq4x'"},
        {"unknown filter in a chain", {"scale", "@/good.png", "-f", "hq2x,,epx", "-o", "@/new.png"}, 2,
         "empty filter name: member 2 of the chain 'hq2x,,epx'"},
        {"unknown option", {"scale", "@/good.png", "-f", "epx", "--fast", "-o", "@/new.png"}, 2, "unknown option '--fast'"},
        {"bad edge", {"scale", "@/good.png", "-f", "epx", "--edge", "#12345", "-o", "@/new.png"}, 2, "--edge expects"},
        {"bad jobs", {"scale", "@/good.png", "-f", "epx", "-j", "0", "-o", "@/new.png"}, 2, "--jobs expects"},
        {"bad max pixels", {"scale", "@/good.png", "-f", "epx", "--max-pixels", "lots", "-o", "@/new.png"}, 2,
         "--max-pixels expects"},
        {"no filter", {"scale", "@/good.png", "-o", "@/new.png"}, 2, "no filter"},
        {"no output", {"scale", "@/good.png", "-f", "epx"}, 2, "no output"},
        {"two inputs to one file", {"scale", "@/good.png", "@/text.png", "-f", "epx", "-o", "@/new.png"}, 2, "-o takes one"},
        {"standard input to a directory", {"scale", "-", "-f", "epx", "-O", "@/dir"}, 2, "standard input needs -o"},
        {"two inputs of one name", {"scale", "@/good.png", "@/folder/../good.png", "-f", "epx", "-O", "@/dir"}, 2,
         "would both be written"},
        {"output in a missing directory", {"scale", "@/good.png", "-f", "epx", "-o", "@/nowhere/new.png"}, 5, "cannot"},
        {"output under a file", {"scale", "@/good.png", "-f", "epx", "-o", "@/file/new.png"}, 5, "cannot"},
        {"output directory is a file", {"scale", "@/good.png", "-f", "epx", "-O", "@/file"}, 5, "cannot create"},
        {"output is a directory", {"scale", "@/good.png", "-f", "epx", "-o", "@/folder"}, 5, "is a directory"},
        {"output is the input", {"scale", "@/good.png", "-f", "epx", "-o", "@/good.png"}, 5, "refusing to overwrite"},
        {"output is a link to the input", {"scale", "@/good.png", "-f", "epx", "-o", "@/link.png"}, 5,
         "refusing to overwrite"},
        {"output directory holds the input", {"scale", "@/good.png", "-f", "epx", "-O", "@"}, 5, "refusing to overwrite"},
        {"failure keeps an earlier output", {"scale", "@/corrupt.png", "-f", "epx", "-o", "@/out.png"}, 4, "corrupt PNG"},
        {"missing plug-in", {"--plugin", "@/missing.so", "scale", "@/good.png", "-f", "epx", "-o", "@/new.png"}, 3,
         "cannot load the filter plug-in"},
        {"incomplete plug-in", {"--plugin", MERVALO_INCOMPLETE_PLUGIN, "list"}, 3, "does not export mervalo_render"},
        {"unknown command", {"enlarge", "@/good.png"}, 2, "unknown command 'enlarge'"},
        {"list with arguments", {"list", "everything"}, 2, "unexpected argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new set of files for each row, so damage done by one case can't hide or cause a
        // failure in the next.
        bad_files files;
        const std::set<std::string> before = names_in(files.scratch.path());
        std::vector<std::string> arguments;
        // Copied by value because the table is const and the placeholder is replaced in place.
        for (std::string argument : c.arguments) {
            // Just a leading "@" is replaced: "@/good.png" becomes a path in the scratch directory
            // and "@" alone the directory itself, while "/dev/zero" or "1K" pass unchanged.
            if (argument.starts_with("@")) argument.replace(0, 1, files.scratch.path().string());
            arguments.push_back(argument);
        }
        const process_result result = run_tool(arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.error;
        // Exactly one line, so wrong usage must not print the whole help text after the message.
        EXPECT_EQ(lines_in(result.error), 1u) << result.error;
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
        EXPECT_EQ(result.output, "");
        // Nothing new (no output, no temporary file), nothing overwritten.
        std::set<std::string> after = names_in(files.scratch.path());
        // Tolerates the bare directory "dir" named by two of the cases. A file inside it, such as
        // "dir/good.png", is a separate entry and would still fail, and so would the directory
        // "made".
        after.erase("dir");
        EXPECT_EQ(after, before);
        // The name listing can't notice changed contents, so the two files that a wrong write
        // could hit are compared with what they held before.
        EXPECT_EQ(read_whole_file(files.scratch.path() / "good.png"), files.good_bytes);
        EXPECT_EQ(read_whole_file(files.scratch.path() / "out.png"), "the previous result");
    }
}

TEST(CliTest, HelpForTheToolAndEveryCommandGoesToStandardOutput) {
    // Help has to win wherever it stands: before or after the command, after other options, or
    // bundled with another short option as in "-qh". Rows such as "scale -f epx -h" lack an input
    // and an output, which must not be reported as errors.
    const struct {
        std::vector<std::string> arguments;
        const char* text;
    } cases[] = {
        {{"--help"}, "exit codes:"},
        {{"-h"}, "commands:"},
        {{"help"}, "usage: mervalo [--plugin PATH] COMMAND"},
        {{"list", "--help"}, "usage: mervalo list"},
        {{"scale", "--help"}, "usage: mervalo scale IN -f FILTER -o OUT"},
        {{"scale", "-f", "epx", "-h"}, "--edge MODE"},
        {{"scale", "-qh"}, "--edge MODE"},
        {{"compare", "-o", "gallery", "--help"}, "usage: mervalo compare"},
        {{"help", "scale"}, "usage: mervalo scale"},
        {{"--help", "pipe"}, "usage: mervalo pipe"},
        {{"--plugin", "/nonexistent.so", "help", "compare"}, "usage: mervalo compare"},
        {{"compare", "--help"}, "usage: mervalo compare"},
        {{"pipe", "--help"}, "usage: mervalo pipe"},
        // Help needs no plug-in.
        {{"--plugin", "/nonexistent.so", "scale", "--help"}, "usage: mervalo scale"},
    };
    for (const auto& c : cases) {
        // back() needs a non-empty vector, so the run without arguments is tested apart from the
        // table, below.
        SCOPED_TRACE(c.arguments.back());
        const process_result result = run_tool(c.arguments);
        EXPECT_EQ(result.exit_code, 0) << result.error;
        EXPECT_NE(result.output.find(c.text), std::string::npos) << result.output;
        EXPECT_EQ(result.error, "");
    }
    const process_result version = run_tool({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // Compared whole, not searched, so nothing may stand around the version line.
    EXPECT_EQ(version.output, "mervalo " MERVALO_VERSION "\n");

    // Running with no arguments is an error, unlike asking for help: the usage text goes to
    // standard error, the exit code is 2 and standard output stays empty for whatever reads it.
    const process_result bare = run_tool({});
    EXPECT_EQ(bare.exit_code, 2);
    EXPECT_EQ(bare.output, "");
    EXPECT_NE(bare.error.find("usage: mervalo"), std::string::npos);
}

TEST(CliTest, ListShowsEveryFilterWithScaleMarginAndMinimum) {
    const process_result result = run_tool({"list"});
    ASSERT_EQ(result.exit_code, 0) << result.error;
    EXPECT_EQ(lines_in(result.output), std::size_t{MERVALO_FILTER_COUNT});
    // The fragments include the padding, so they pin the column widths too. The two optional
    // columns are independent: EPX has a margin and no minimum, Scale2x a minimum and no margin,
    // HQ2xS both, with a minimum on the height alone, and LQ2x neither, shown as "-".
    for (const char* row : {"  1  EPX             2x  1 1 1 1          -", "  3  Scale2x         2x  -                2x2",
                            "  6  Super 2xSaI     2x  1 2 1 2          -", "  9  HQ2xS           2x  1 1 0 0          height 2",
                            " 12  LQ2x            2x  -                -"})
        EXPECT_NE(result.output.find(row), std::string::npos) << row << "\n" << result.output;
}

}  // namespace
}  // namespace mervalo::tool::testing
