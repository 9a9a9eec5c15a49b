// `mervalo compare`: the gallery page, and the tool run as a process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compare.h"
#include "gallery.h"
#include "loaded_plugin.h"
#include "png_io.h"
#include "sprite.h"
#include "tool_process.h"
#include "upscale.h"

namespace mervalo::tool::testing {
namespace {

namespace fs = std::filesystem;

// The file is read as a string, so its characters are viewed as bytes for the decoder; the buffer
// lives until the call is over. The empty second argument leaves the decoder's options at their
// defaults. A failure is recorded without stopping the test, and the caller gets the picture as
// the decoder left it.
image decoded(const fs::path& path) {
    const std::string bytes = read_whole_file(path);
    image picture;
    std::string error;
    EXPECT_TRUE(decode_png({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, {}, picture, error))
        << path << ": " << error;
    return picture;
}

// Takes the arguments by value, so putting the command in front doesn't alter the caller's list,
// such as a row of the table of bad cases.
process_result run_compare(std::vector<std::string> arguments, const std::string& input = {}) {
    arguments.insert(arguments.begin(), "compare");
    return run_tool(arguments, input);
}

TEST(GalleryPageTest, EscapesHtml) {
    // Covers both kinds of quote as well as the ampersand and angle brackets, since names also end
    // up inside quoted attributes. The ampersand in the input must be escaped once, without
    // touching those that the other replacements bring in.
    EXPECT_EQ(html_escaped(R"(<a href="x">Tom & 'Jerry'</a>)"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;");
    EXPECT_EQ(html_escaped("plain text, 2x"), "plain text, 2x");
}

TEST(GalleryPageTest, FileNamesComeFromTheFilterNames) {
    struct name_case {
        const char* name;
        const char* file;
    };
    // Letters become lower case, and a run of other characters turns into one hyphen, dropped at
    // either end: "  A -- b " gives "a-b". Dots and slashes go the same way, so "../../etc" can't
    // leave the directory. When nothing is left, or the name is "Original" or "index", the
    // filter's number is used instead, here 42.
    constexpr name_case cases[] = {
        {"HQ2x", "hq2x.png"},         {"Super 2xSaI", "super-2xsai.png"}, {"EPX Plus", "epx-plus.png"},
        {"  A -- b ", "a-b.png"},     {"../../etc", "etc.png"},           {"Original", "filter-42.png"},
        {"index", "filter-42.png"},   {"<>", "filter-42.png"},
    };
    for (const name_case& entry : cases) {
        EXPECT_EQ(gallery_file_name({42, entry.name, 2, 0, 0, 0, 0, 0, 0, false, false}), entry.file) << entry.name;
    }
}

TEST(GalleryPageTest, ShowsEveryImageAtItsZoomWithOutsideTextEscaped) {
    // The page zoom is 6 and the choices offered are 1, 2 and 6. The title is hostile on purpose,
    // as it can come from the name of a file.
    gallery_page page{"<script>alert(1)</script>.png", {}, 6, {1, 2, 6}};
    // Width, height, scale and zoom follow the file name. 10x5 at 6x and, in the next entry, 30x15
    // at 2x both come to 60x30 on the page, so the pictures can be compared at one size.
    page.images.push_back({"Original", "a \"b\"<c>.png", 10, 5, 1, 6, std::nullopt});
    page.images.push_back({"Evil <b>", "hq3x.png", 30, 15, 3, 2, std::chrono::microseconds(1500)});
    const std::string html = gallery_html(page);

    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    // The value is the position of the image in the list, counted from 0, so the second image has
    // 1.
    EXPECT_NE(html.find(R"(<option value="1">Evil &lt;b&gt;</option>)"), std::string::npos);
    EXPECT_NE(html.find(R"(<option value="6" selected>6&times;</option>)"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;.png"), std::string::npos);
    // The same quote needs different treatment by place: percent-encoding in the address of the
    // image, HTML escaping in visible text and in the alt attribute.
    EXPECT_NE(html.find(R"(<img src="a%20%22b%22%3Cc%3E.png" width="60" height="30" alt="Original">)"),
              std::string::npos);
    EXPECT_NE(html.find(R"(<img src="hq3x.png" width="60" height="30" alt="Evil &lt;b&gt;">)"), std::string::npos);
    EXPECT_NE(html.find("3x, 30 &times; 15 px, shown at 2&times;, 1.500 ms"), std::string::npos);
    // The closing tag right after the zoom shows that an image without a time gets no time text at
    // all, where the filtered one reads 1.500 ms for 1500 microseconds.
    EXPECT_NE(html.find("1x, 10 &times; 5 px, shown at 6&times;</span>"), std::string::npos);
    EXPECT_NE(html.find("image-rendering: pixelated"), std::string::npos);
}

// Whoever changes sample_sprite() has to write the PNG again, or this fails. The tests below rely
// on that file for their sizes.
TEST(SampleSpriteTest, CommittedPngIsTheGeneratedSprite) {
    const image committed = decoded(MERVALO_SPRITE);
    const image generated = sample_sprite();
    EXPECT_EQ(committed.width, generated.width);
    EXPECT_EQ(committed.height, generated.height);
    EXPECT_TRUE(committed.has_alpha);
    EXPECT_TRUE(committed.pixels == generated.pixels);
}

TEST(CompareTest, WritesTheOriginalEveryFilterAndTheGallery) {
    scratch_directory scratch;
    // Two levels that don't exist yet, so the tool has to create both.
    const fs::path directory = scratch.path() / "new" / "gallery";
    const process_result result = run_compare({MERVALO_SPRITE, "-o", directory.string()});
    ASSERT_EQ(result.exit_code, 0) << result.error;

    const image source = decoded(MERVALO_SPRITE);
    EXPECT_TRUE(decoded(directory / "original.png").pixels == source.pixels);
    const std::string html = read_whole_file(directory / "index.html");
    // The heading is the bare file name, without the directories of the path given.
    EXPECT_NE(html.find("<h1>sprite.png</h1>"), std::string::npos);
    // The file names are those of GalleryPageTest.FileNamesComeFromTheFilterNames.
    for (const filter_info& filter : test_plugin().filters()) {
        SCOPED_TRACE(filter.name);
        const std::string file = gallery_file_name(filter);
        const image written = decoded(directory / file);
        // Computed in this process with default edges, as no --edge was given, so the comparison
        // checks that the command adds nothing of its own to the pixels.
        const image expected = upscale(test_plugin(), filter, source, edge_policy{});
        EXPECT_EQ(written.width, filter.scale * source.width);
        EXPECT_EQ(written.height, filter.scale * source.height);
        EXPECT_TRUE(written.pixels == expected.pixels);
        // The sprite is 28 pixels wide: shown 336 pixels wide, at 12x for the original.
        EXPECT_NE(html.find("<img src=\"" + file + "\" width=\"336\" height=\"324\" alt=\"" +
                            html_escaped(filter.name) + "\">"),
                  std::string::npos);
    }
    // One file per filter, plus original.png and index.html. Two filters sharing a file name, or a
    // leftover temporary file, would change the count.
    EXPECT_EQ(std::size_t(std::distance(fs::directory_iterator(directory), fs::directory_iterator())),
              test_plugin().filters().size() + 2);
}

TEST(CompareTest, EdgeModeReachesEveryFilter) {
    scratch_directory scratch;
    const process_result result =
        run_compare({MERVALO_SPRITE, "--edge", "#FF0000", "-o", scratch.path().string()});
    ASSERT_EQ(result.exit_code, 0) << result.error;
    const image source = decoded(MERVALO_SPRITE);
    const edge_policy red{edge_policy::mode::colour, 0xFF0000};
    // Guards against an empty success: if the red surroundings gave the same pixels as clamp for
    // each filter, the comparisons above it would pass even with --edge ignored. One differing
    // filter is enough, as some may not look past the edge in a way that shows.
    bool differs_from_clamp = false;
    for (const filter_info& filter : test_plugin().filters()) {
        SCOPED_TRACE(filter.name);
        const image written = decoded(scratch.path() / gallery_file_name(filter));
        EXPECT_TRUE(written.pixels == upscale(test_plugin(), filter, source, red).pixels);
        differs_from_clamp |= written.pixels != upscale(test_plugin(), filter, source, edge_policy{}).pixels;
    }
    EXPECT_TRUE(differs_from_clamp);
}

TEST(CompareTest, ZoomSetsTheShownSize) {
    scratch_directory scratch;
    const process_result result = run_compare({MERVALO_SPRITE, "--zoom", "18", "-o", scratch.path().string()});
    ASSERT_EQ(result.exit_code, 0) << result.error;
    const std::string html = read_whole_file(scratch.path() / "index.html");
    // The sprite is 28x27, so 18x gives 504x486. An image already scaled by 3 is shown at 6x and
    // one scaled by 2 at 9x, which lands on the same size; this is why the zoom must be a multiple
    // of 6.
    EXPECT_NE(html.find(R"(<img src="original.png" width="504" height="486")"), std::string::npos);
    EXPECT_NE(html.find(R"(<img src="hq3x.png" width="504" height="486")"), std::string::npos);
    EXPECT_NE(html.find("shown at 9&times;"), std::string::npos);
}

TEST(CompareTest, BadInputsAndArgumentsLeaveNoGallery) {
    scratch_directory scratch;
    const fs::path text_file = scratch.path() / "notes.txt";
    write_whole_file(text_file, "not a picture\n");
    // Shared by the whole table and never created here, so an index.html left by one case would
    // fail that case and those after it.
    const fs::path gallery = scratch.path() / "gallery";
    const std::string sprite = MERVALO_SPRITE;
    struct bad_case {
        std::vector<std::string> arguments;
        int exit_code;
        const char* message;
    };
    // The codes agree with the other commands: 2 for arguments, 4 for the input, 5 for the output.
    // The sprite has 28 times 27, or 756 pixels, well over the limit of 100. The last two rows put
    // the output below a regular file and on the file itself.
    const bad_case cases[] = {
        {{"-o", gallery.string()}, 2, "no input image"},
        {{sprite}, 2, "no output directory"},
        {{sprite, sprite, "-o", gallery.string()}, 2, "one input"},
        {{sprite, "-o"}, 2, "-o needs a value"},
        {{sprite, "--zoom", "7", "-o", gallery.string()}, 2, "multiple of 6"},
        {{sprite, "--zoom", "0", "-o", gallery.string()}, 2, "--zoom expects"},
        {{sprite, "--colour", "-o", gallery.string()}, 2, "unknown option '--colour'"},
        {{sprite, "--edge", "mirror", "-o", gallery.string()}, 2, "--edge expects"},
        {{(scratch.path() / "missing.png").string(), "-o", gallery.string()}, 4, "missing.png"},
        {{text_file.string(), "-o", gallery.string()}, 4, "notes.txt"},
        {{sprite, "--max-pixels", "100", "-o", gallery.string()}, 4, "sprite.png"},
        {{sprite, "-o", (text_file / "gallery").string()}, 5, "cannot create"},
        {{sprite, "-o", text_file.string()}, 5, "cannot create"},
    };
    for (const bad_case& bad : cases) {
        SCOPED_TRACE(bad.message);
        const process_result result = run_compare(bad.arguments);
        EXPECT_EQ(result.exit_code, bad.exit_code);
        EXPECT_NE(result.error.find(bad.message), std::string::npos) << result.error;
        EXPECT_FALSE(fs::exists(gallery / "index.html"));
    }
    // Two cases name this file as the place for the gallery, so it has to come through unchanged.
    EXPECT_EQ(read_whole_file(text_file), "not a picture\n");
}

TEST(CompareTest, RefusesToOverwriteItsInputNamedOrOnStandardInput) {
    for (const bool from_standard_input : {false, true}) {
        SCOPED_TRACE(from_standard_input ? "compare - < DIR/hq2x.png" : "compare DIR/hq2x.png");
        scratch_directory scratch;
        // The name is the one the gallery gives to the HQ2x result, so writing the gallery here
        // would replace the input.
        const fs::path input = scratch.path() / "hq2x.png";
        fs::copy_file(MERVALO_SPRITE, input);
        // For standard input the shell opens the file itself, so the tool gets a descriptor for
        // that very file and no name. In the script "$0" is the tool and "$1" the directory, and
        // exec replaces the shell with the tool. run_process is used directly, so the plug-in has
        // to be named in the environment.
        const process_result result =
            from_standard_input
                ? run_process({"sh", "-c", "exec \"$0\" compare - -o \"$1\" < \"$1/hq2x.png\"", MERVALO_TOOL,
                               scratch.path().string()},
                              {}, {"MERVALO_PLUGIN=" MERVALO_PLUGIN_PATH})
                : run_compare({input.string(), "-o", scratch.path().string()});
        EXPECT_EQ(result.exit_code, 5);
        EXPECT_NE(result.error.find("would overwrite the input"), std::string::npos) << result.error;
        EXPECT_EQ(read_whole_file(input), read_whole_file(MERVALO_SPRITE));
        // The input is still the one entry, so the refusal has to come before the first gallery
        // file is written.
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
    }
}

TEST(CompareTest, ReadsStandardInput) {
    scratch_directory scratch;
    // Here the bytes are supplied by the test and no file name is known, so the page falls back to
    // "standard input" as its heading.
    const process_result result = run_compare({"-", "-o", scratch.path().string()}, read_whole_file(MERVALO_SPRITE));
    ASSERT_EQ(result.exit_code, 0) << result.error;
    EXPECT_NE(read_whole_file(scratch.path() / "index.html").find("<h1>standard input</h1>"), std::string::npos);
    EXPECT_TRUE(fs::exists(scratch.path() / "hq3x.png"));
}

}  // namespace
}  // namespace mervalo::tool::testing
