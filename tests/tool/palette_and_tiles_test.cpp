// What artists work with, through the binary: palette PNGs kept as palette PNGs or mapped to them,
// and sprite sheets rendered cell by cell on their grid.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "commands.h"
#include "grid.h"
#include "loaded_plugin.h"
#include "png_fixtures.h"
#include "png_io.h"
#include "tool_process.h"
#include "upscale.h"

namespace mervalo::tool::testing {
namespace {

namespace fs = std::filesystem;

// The chunks of a PNG file by type (the first of each), their data only.
std::map<std::string, std::string> chunks_of(const std::string& file) {
    std::map<std::string, std::string> chunks;
    // The first 8 bytes are the PNG signature. A chunk is 4 bytes of length, 4 of type, its data
    // and 4 of CRC, so an empty one takes 12 bytes and a shorter remainder ends the walk.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        // The step through unsigned char matters where char is signed: a byte such as 0x80 would
        // otherwise widen to 0xFFFFFF80 and spoil the big-endian length put together below.
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(file[i])); };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        chunks.emplace(file.substr(at + 4, 4), file.substr(at + 8, length));
        // The length field counts the data alone. PLTE with four entries has length 12, so the
        // next chunk starts 24 bytes further on.
        at += 12 + length;
    }
    return chunks;
}

image decoded(const std::string& bytes) { return decoded_png(bytes); }

// A 9 x 7 palette sprite: four entries, the third fully transparent (storing green), as a 2-bit file,
// with tRNS entries for the first three.
png_fixture palette_sprite(std::uint8_t third_alpha) {
    png_fixture fixture;
    fixture.width = 9;
    fixture.height = 7;
    fixture.colour_type = PNG_COLOR_TYPE_PALETTE;
    fixture.bit_depth = 2;
    fixture.palette = {{200, 40, 40}, {30, 60, 200}, {0, 255, 0}, {250, 250, 250}};
    // Three alphas for four entries: PNG lets tRNS be shorter than PLTE, and an entry past its end
    // is opaque, here the fourth.
    fixture.palette_alpha = {255, 255, third_alpha};
    // A fixed seed gives the same sprite on each call, so runs with different filters work on the
    // same samples.
    std::mt19937 random(9);
    // One palette index per sample, 9 * 7 = 63 of them, each 0 to 3 and so within both the four
    // entries and the 2-bit depth.
    for (int i = 0; i < 63; ++i) fixture.samples.push_back(static_cast<std::uint16_t>(random() % 4));
    return fixture;
}

TEST(PaletteTest, AResultInThePaletteKeepsItsEntriesOrderAndTransparency) {
    // Each case runs the tool twice, once with its own options and once more with --truecolour,
    // and the two results must show the same picture. The --tile 3x7 case cuts the 9 x 7 sprite
    // into three cells side by side. The last case makes the third entry opaque, so there tRNS
    // holds nothing but 255 and must still come through.
    const struct {
        const char* filters;
        std::uint8_t third_alpha;
        std::vector<std::string> extra;
        // Whether out.png must be a palette file. It is false where the filter mixes colours or
        // where the case itself asks for --truecolour.
        bool palette_kept;
    } cases[] = {
        {"epx", 0, {}, true},
        {"scale2x,scale3x", 0, {}, true},
        {"scale3x,epx", 0, {"--tile", "3x7", "--edge", "wrap"}, true},
        {"epx", 0, {"--truecolour"}, false},
        {"hq2x", 0, {}, false},  // blends make colours of its own
        {"scale2x", 255, {"-j1"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.filters) + (c.extra.empty() ? "" : " " + c.extra.front()));
        scratch_directory scratch;
        const std::vector<std::uint8_t> file = encode_fixture(palette_sprite(c.third_alpha));
        const std::string input(file.begin(), file.end());
        write_whole_file(scratch.path() / "in.png", input);
        std::vector<std::string> arguments = {"scale", (scratch.path() / "in.png").string(), "-f", c.filters, "-o",
                                              (scratch.path() / "out.png").string()};
        // The extra options go behind the fixed ones, which keeps the output path at index 5,
        // where the second command line replaces it.
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        std::vector<std::string> truecolour = arguments;
        truecolour.push_back("--truecolour");  // a flag given twice is the flag
        truecolour[5] = (scratch.path() / "truecolour.png").string();
        ASSERT_EQ(run_tool(arguments).exit_code, 0);
        // This run must write a file of its own, since both results are read back and compared
        // below.
        ASSERT_EQ(run_tool(truecolour).exit_code, 0);
        const std::string output = read_whole_file(scratch.path() / "out.png");
        const std::map<std::string, std::string> in_chunks = chunks_of(input), out_chunks = chunks_of(output);
        if (c.palette_kept) {
            // IHDR is the first chunk, so its data starts at byte 8 + 4 + 4 = 16. Width and height
            // take bytes 16 to 23, the bit depth is byte 24 and the colour type byte 25.
            EXPECT_EQ(static_cast<int>(output[25]), PNG_COLOR_TYPE_PALETTE);
            // The input's depth is kept too: four entries still fit 2 bits a pixel.
            EXPECT_EQ(static_cast<int>(output[24]), 2);
            // Comparing the raw chunk bytes checks the order of the entries as well as their
            // colours. at() throws if the chunk is absent, which fails the test.
            EXPECT_EQ(out_chunks.at("PLTE"), in_chunks.at("PLTE"));
            EXPECT_EQ(out_chunks.at("tRNS"), in_chunks.at("tRNS"));
        } else {
            // RGB with alpha, not plain RGB, because both cases that come here have the third
            // entry at alpha 0.
            EXPECT_EQ(static_cast<int>(output[25]), PNG_COLOR_TYPE_RGB_ALPHA);
            EXPECT_EQ(out_chunks.count("PLTE"), 0u);
        }
        // The same pixels either way; a fully transparent pixel may stand for any colour.
        const image kept = decoded(output), full = decoded(read_whole_file(scratch.path() / "truecolour.png"));
        // Checked with ASSERT because the loop below indexes both images by the same i.
        ASSERT_EQ(kept.pixels.size(), full.pixels.size());
        // A pixel is passed over just when both results have alpha 0 there. If one alone is
        // transparent, the comparison runs and fails on the alpha byte.
        for (std::size_t i = 0; i < kept.pixels.size(); ++i)
            if (full.pixels[i] >> 24 != 0 || kept.pixels[i] >> 24 != 0) {
                ASSERT_EQ(kept.pixels[i], full.pixels[i]) << i;
            }
    }
}

// Random pixels of a few colours with some transparency, so that the filters' rules fire.
image random_sheet(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    // Pixels are 0xAARRGGBB, so the last colour is the fully transparent one and the others are
    // opaque.
    const std::uint32_t colours[] = {0xFF102030, 0xFFF0E0D0, 0xFF40C040, 0x00000000};
    image sheet{width, height, {}, true};
    // Widening the width first makes the product a std::size_t instead of a 32-bit one.
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) sheet.pixels.push_back(colours[random() % 4]);
    return sheet;
}

// Copies a rectangle out of a sheet, row by row. Nothing is checked against the sheet's size, so
// the caller must pass a rectangle that lies within it. The tests use it on source sheets and on
// scaled results alike, with the coordinates multiplied by the scale for the latter.
image cell_of(const image& sheet, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height) {
    image cell{width, height, {}, sheet.has_alpha};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) cell.pixels.push_back(sheet.pixels[(top + y) * sheet.width + left + x]);
    return cell;
}

// Cells of 5 x 4 divide the 15 x 8 sheet evenly into three columns and two rows. The tool's output
// is cut up again and each piece compared with what the library makes of that cell alone.
TEST(TileTest, EveryCellIsRenderedAsAnImageOfItsOwn) {
    const image sheet = random_sheet(15, 8, 3);
    scratch_directory scratch;
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(encode_png(sheet, bytes, error)) << error;
    write_whole_file(scratch.path() / "sheet.png", std::string(bytes.begin(), bytes.end()));
    const struct {
        const char* filters;
        const char* edge;
        // The same edge rule as `edge`, in the form upscale_chain takes. The two must agree, or
        // tool and library render different borders; the default value goes with clamp.
        edge_policy edges;
    } cases[] = {
        {"hq2x", "clamp", {}},
        {"epx,scale3x", "wrap", {edge_policy::mode::wrap, 0}},
        {"super-eagle", "#FF8000", {edge_policy::mode::colour, 0xFF8000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filters);
        const fs::path out = scratch.path() / "out.png";
        const process_result result = run_tool(
            {"scale", (scratch.path() / "sheet.png").string(), "-f", c.filters, "--tile", "5x4", "--edge", c.edge, "-o", out.string()});
        ASSERT_EQ(result.exit_code, 0) << result.error;
        // The result is dereferenced unchecked, so a case's filters must be names that parse.
        const std::vector<filter_info> chain = *parse_filter_chain(test_plugin(), c.filters, error);
        // Filters in a chain multiply: factors of 2 and 3 make a result 6 times as wide and as
        // high.
        std::uint32_t scale = 1;
        for (const filter_info& filter : chain) scale *= filter.scale;
        const image written = decoded(read_whole_file(out));
        ASSERT_EQ(written.width, 15 * scale);
        // Set once some cell comes out different from the same area of the sheet rendered in one
        // go. Without such a cell the test would also pass for a tool that ignored --tile.
        bool differs_from_whole = false;
        const image whole = upscale_chain(test_plugin(), chain, sheet, c.edges);
        for (std::uint32_t top = 0; top < 8; top += 4)
            for (std::uint32_t left = 0; left < 15; left += 5) {
                // The cell is cut out before rendering, so the filters see none of its neighbours,
                // and wrap joins the cell's own opposite sides instead of the sheet's.
                const image expected = upscale_chain(test_plugin(), chain, cell_of(sheet, left, top, 5, 4), c.edges);
                // The cell's place in the result is its place in the sheet times the scale: at
                // scale 2 the cell at (5, 4) covers columns 10 to 19 and rows 8 to 15.
                EXPECT_EQ(cell_of(written, left * scale, top * scale, 5 * scale, 4 * scale).pixels, expected.pixels)
                    << left << "," << top;
                differs_from_whole |=
                    cell_of(whole, left * scale, top * scale, 5 * scale, 4 * scale).pixels != expected.pixels;
            }
        EXPECT_TRUE(differs_from_whole);
    }
}

// Where a sheet's cells lie: w x h cells, the first at (left, top), gaps between them.
struct grid_geometry {
    // The cases fill these by position, so the order matters: {5, 4, 3, 2, 2, 1} is the grid
    // --tile 5x4+3+2 --tile-gap 2x1.
    std::uint32_t width, height, left, top, gap_x, gap_y;
};

// A sheet drawn on a grid: every cell random pixels of three opaque colours, everything else (the
// strip before the first cell, the gaps) `separator`, and the sheet cut at width x height.
image drawn_sheet(std::uint32_t width, std::uint32_t height, const grid_geometry& grid, std::uint32_t separator) {
    // The seed comes from the size, so a sheet of a given size and grid has the same pixels each
    // time, and a failing case can be repeated.
    std::mt19937 random(width * 31 + height);
    const std::uint32_t colours[] = {0xFF102030, 0xFFF0E0D0, 0xFF40C040};
    // Tells along one axis whether a position is inside a cell. With first 1, cell 6 and gap 1,
    // positions 1 to 6 are inside, 7 gives 6 % 7 = 6 and is gap, and 8 starts the next cell. The
    // test against `first` has to come before the subtraction, which would wrap around for
    // positions in the leading strip.
    const auto in_cell = [](std::uint32_t at, std::uint32_t first, std::uint32_t cell, std::uint32_t gap) {
        return at >= first && (at - first) % (cell + gap) < cell;
    };
    // The cell colours are opaque, so the sheet has alpha just when the separator is not.
    image sheet{width, height, {}, separator >> 24 != 0xFF};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            sheet.pixels.push_back(in_cell(x, grid.left, grid.width, grid.gap_x) &&
                                           in_cell(y, grid.top, grid.height, grid.gap_y)
                                       ? colours[random() % 3]
                                       : separator);
    return sheet;
}

// The result a grid must give: every pixel of `sheet` a block of the scale, and over them every cell
// that lies in `region` (cut to it) rendered as an image of its own, but for cut cells smaller than
// a filter of the chain takes.
image expected_on_grid(const image& sheet, const std::vector<filter_info>& chain, const grid_geometry& grid,
                       std::uint32_t region_left, std::uint32_t region_top, std::uint32_t region_width,
                       std::uint32_t region_height) {
    std::uint32_t scale = 1;
    for (const filter_info& filter : chain) scale *= filter.scale;
    // First the whole region is filled with plain blocks of pixels. Strips, gaps and cut cells too
    // small to render keep this fill, and rendered cells are written over it.
    image result{region_width * scale, region_height * scale, {}, sheet.has_alpha};
    for (std::uint32_t y = 0; y < result.height; ++y)
        for (std::uint32_t x = 0; x < result.width; ++x)
            result.pixels.push_back(sheet.pixels[(region_top + y / scale) * sheet.width + region_left + x / scale]);
    // Cuts a cell's span to the region along one axis and returns it half open, counted from the
    // region's start. A cell at 1 of length 6 in a region from 4 of extent 12 gives [0, 3), and
    // the one at 15 gives [11, 12). A cell before the region gets an end below its start, hence
    // the signed 64-bit values.
    const auto clipped = [](std::int64_t first, std::int64_t length, std::int64_t from, std::int64_t extent) {
        return std::pair{std::max(first, from) - from, std::min(first + length, from + extent) - from};
    };
    // The walk starts at the grid's first cell, not at the region's corner, so a crop does not
    // shift the grid.
    for (std::int64_t top = grid.top; top < region_top + region_height; top += grid.height + grid.gap_y)
        for (std::int64_t left = grid.left; left < region_left + region_width; left += grid.width + grid.gap_x) {
            const auto [x0, x1] = clipped(left, grid.width, region_left, region_width);
            const auto [y0, y1] = clipped(top, grid.height, region_top, region_height);
            // Drops cells that lie wholly before the region; the loop conditions already stop at
            // its far sides.
            if (x1 <= x0 || y1 <= y0) continue;
            const bool cut = x1 - x0 < grid.width || y1 - y0 < grid.height;
            // The size of the piece as each filter of the chain receives it, starting with the
            // unscaled piece.
            std::uint64_t width = static_cast<std::uint64_t>(x1 - x0), height = static_cast<std::uint64_t>(y1 - y0);
            bool fits = true;
            // A later filter is given the enlarged output of the one before, so its minimum is
            // compared with the grown size. With a first factor of 2, a piece 2 pixels high
            // reaches the second filter 4 high.
            for (const filter_info& filter : chain) {
                fits = fits && width >= filter.min_width && height >= filter.min_height;
                width *= filter.scale;
                height *= filter.scale;
            }
            // Only cut cells may fall back to plain blocks. A cell of full size is rendered
            // whatever its size.
            if (cut && !fits) continue;
            // The clipped spans count from the region, so its corner is added back to read from
            // the sheet. The default edge policy matches the runs checked with this function, none
            // of which passes --edge.
            const image block = upscale_chain(
                test_plugin(), chain,
                cell_of(sheet, static_cast<std::uint32_t>(x0 + region_left), static_cast<std::uint32_t>(y0 + region_top),
                        static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)),
                {});
            // Copies the rendered piece over the fill row by row, with its corner at (x0, y0)
            // times the scale.
            for (std::uint32_t y = 0; y < block.height; ++y)
                std::copy_n(block.pixels.data() + y * block.width, block.width,
                            result.pixels.data() + (y0 * scale + y) * result.width + x0 * scale);
        }
    return result;
}

TEST(TileTest, SheetsWithCutCellsGridLinesAndOffsetsAreRenderedOnTheirGrid) {
    constexpr std::uint32_t transparent = 0, line = 0xFF202020;
    // In the partial row sheet rows of cells start at 0, 10 and 20, and with 21 pixel rows the
    // last keeps one. In the skin sheet they start at 1 + 17n, so the eleventh starts at 171 and
    // keeps two of its sixteen. The other two sheets end on a whole cell or a grid line.
    const struct {
        const char* sheet;
        std::uint32_t width, height;
        grid_geometry grid;
        std::uint32_t separator;
        // The same grid as `grid`, as command-line options. The offset case also covers the
        // --option=value spelling.
        std::vector<std::string> options;
        const char* filters;
        const char* found;  // what --tile auto prints
    } cases[] = {
        // A partial row of cells one pixel high: below Scale2x's minimum, rendered alone by EPX.
        {"partial row", 28, 21, {8, 8, 0, 0, 2, 2}, transparent, {"--tile", "8x8", "--tile-gap", "2"}, "scale2x",
         "found the grid --tile 8x8 --tile-gap 2"},
        {"partial row", 28, 21, {8, 8, 0, 0, 2, 2}, transparent, {"--tile", "8x8", "--tile-gap", "2"}, "epx",
         "found the grid --tile 8x8 --tile-gap 2"},
        {"grid lines", 22, 15, {6, 6, 1, 1, 1, 1}, line, {"--tile", "6x6+1+1", "--tile-gap", "1"}, "hq2x",
         "found the grid --tile 6x6+1+1 --tile-gap 1"},
        {"offset", 22, 11, {5, 4, 3, 2, 2, 1}, line, {"--tile=5x4+3+2", "--tile-gap=2x1"}, "super-eagle,scale2x",
         "found the grid --tile 5x4+3+2 --tile-gap 2x1"},
        {"skin", 205, 173, {16, 16, 1, 1, 1, 1}, line, {"--tile", "16x16+1+1", "--tile-gap", "1"}, "hq3x",
         "found the grid --tile 16x16+1+1 --tile-gap 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + " " + c.filters);
        scratch_directory scratch;
        const image sheet = drawn_sheet(c.width, c.height, c.grid, c.separator);
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(encode_png(sheet, bytes, error)) << error;
        // One input and two outputs: `given` from the grid spelled out in options, `found` from
        // the grid the tool detects. Both must equal the same expected image.
        const fs::path in = scratch.path() / "sheet.png", given = scratch.path() / "given.png",
                       found = scratch.path() / "found.png";
        write_whole_file(in, std::string(bytes.begin(), bytes.end()));
        std::vector<std::string> arguments = {"scale", in.string(), "-f", c.filters, "-o", given.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const process_result with_grid = run_tool(arguments);
        ASSERT_EQ(with_grid.exit_code, 0) << with_grid.error;
        const process_result with_auto =
            run_tool({"scale", in.string(), "-f", c.filters, "--tile", "auto", "-o", found.string()});
        ASSERT_EQ(with_auto.exit_code, 0) << with_auto.error;
        // The whole of standard error is compared, so an extra warning would fail here too.
        EXPECT_EQ(with_auto.error, "mervalo scale: " + in.string() + ": " + c.found + "\n");

        const std::vector<filter_info> chain = *parse_filter_chain(test_plugin(), c.filters, error);
        // The region is the entire sheet, so cells are cut just where the sheet itself ends.
        const image expected = expected_on_grid(sheet, chain, c.grid, 0, 0, c.width, c.height);
        EXPECT_TRUE(decoded(read_whole_file(given)).pixels == expected.pixels);
        EXPECT_TRUE(decoded(read_whole_file(found)).pixels == expected.pixels);
    }
}

// compare renders a region of the sheet, with the grid placed on the whole sheet: the cells the
// region cuts are cut cells.
TEST(TileTest, CompareRendersACropOnTheSheetsGrid) {
    scratch_directory scratch;
    // The crop 12x9+4+3 takes columns 4 to 15 and rows 3 to 11. On this grid that leaves pieces 3,
    // 6 and 1 wide, in two rows each 4 high, so no cell in the crop is whole.
    const grid_geometry grid = {6, 6, 1, 1, 1, 1};
    const image sheet = drawn_sheet(22, 15, grid, 0xFF202020);
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(encode_png(sheet, bytes, error)) << error;
    write_whole_file(scratch.path() / "sheet.png", std::string(bytes.begin(), bytes.end()));
    const process_result result = run_tool({"compare", (scratch.path() / "sheet.png").string(), "--tile", "auto",
                                            "--crop", "12x9+4+3", "-o", (scratch.path() / "gallery").string()});
    ASSERT_EQ(result.exit_code, 0) << result.error;
    EXPECT_NE(result.error.find("found the grid --tile 6x6+1+1 --tile-gap 1"), std::string::npos) << result.error;
    // The gallery's original.png is the crop at its own size, unfiltered.
    EXPECT_TRUE(decoded(read_whole_file(scratch.path() / "gallery" / "original.png")).pixels ==
                cell_of(sheet, 4, 3, 12, 9).pixels);
    for (const char* name : {"scale2x", "hq2x", "epx-plus"}) {
        SCOPED_TRACE(name);
        // A chain of one filter, with the grid given in sheet coordinates and the crop as the
        // region.
        const image expected = expected_on_grid(sheet, {filter_named(name)}, grid, 4, 3, 12, 9);
        EXPECT_TRUE(decoded(read_whole_file(scratch.path() / "gallery" / (std::string(name) + ".png"))).pixels ==
                    expected.pixels);
    }
}

// Lines of one colour that part no sheet: every other row of a scanline backdrop, and narrow sprites
// spaced by wider transparent margins than themselves. Slicing either into cells would render
// slivers of one picture as images of their own.
TEST(TileTest, AutoFindsNoGridInPatternsThatOnlyLookLikeOne) {
    image scanlines = random_sheet(32, 32, 11), narrow = random_sheet(40, 10, 12);
    // Blackens rows 0, 2, 4 and so on, which leaves picture rows one pixel high between the lines.
    for (std::uint32_t y = 0; y < 32; y += 2)
        std::fill_n(scanlines.pixels.begin() + y * 32, 32, 0xFF000000u);
    for (std::uint32_t x = 0; x < 40; ++x)
        if (x % 10 < 3 || x % 10 > 6)
            for (std::uint32_t y = 0; y < 10; ++y) narrow.pixels[y * 40 + x] = 0;
    // Asks the detection directly. How the commands report a sheet without a grid is checked in
    // the next test.
    EXPECT_FALSE(find_grid(scanlines));
    EXPECT_FALSE(find_grid(narrow));
}

TEST(TileTest, BadGridsCropsAndPalettesAreUsageErrors) {
    scratch_directory scratch;
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(encode_png(random_sheet(12, 10, 5), bytes, error)) << error;
    const std::string sheet = (scratch.path() / "sheet.png").string(), out = (scratch.path() / "out.png").string(),
                      gallery = (scratch.path() / "gallery").string();
    write_whole_file(sheet, std::string(bytes.begin(), bytes.end()));
    // 4294967296 is 2^32, one more than 32 bits hold, and must be refused as text instead of
    // wrapping to 0. 4000000000 does fit, so it is read as an offset and refused for lying outside
    // the image. An offset of 12 is the first one past the 12 columns, 0 to 11.
    const struct {
        std::vector<std::string> options;
        // 2 for options that are wrong in themselves or do not suit the sheet, 4 when auto
        // detection finds no grid.
        int exit_code;
        // A part of the expected message; the rest of the line is free to differ between the two
        // commands.
        const char* message;
    } cases[] = {
        {{"--tile", "0x4"}, 2, "--tile expects WxH or WxH+X+Y in pixels (e.g. 16x16 or 16x16+1+1), or auto, got '0x4'"},
        {{"--tile", "4x4+1"}, 2, "got '4x4+1'"},
        {{"--tile", "4x4+-1+0"}, 2, "got '4x4+-1+0'"},
        {{"--tile", "4x4+1+1+1"}, 2, "got '4x4+1+1+1'"},
        {{"--tile", "4x99999999999"}, 2, "got '4x99999999999'"},
        {{"--tile", "4x4+4294967296+0"}, 2, "got '4x4+4294967296+0'"},
        {{"--tile", "4x4+12+0"}, 2, "sheet.png: the grid 4x4+12+0 places no cell within the 12x10 image"},
        {{"--tile", "4x4+0+4000000000"}, 2, "places no cell within the 12x10 image"},
        {{"--tile", "4x4", "--tile-gap", "1x"}, 2, "--tile-gap expects pixels between cells, G or GXxGY (e.g. 1 or 2x0), got '1x'"},
        {{"--tile", "4x4", "--tile-gap", "99999999999"}, 2, "got '99999999999'"},
        {{"--tile", "4x4", "--tile-gap", "-1"}, 2, "got '-1'"},
        {{"--tile-gap", "1"}, 2, "--tile-gap 1 needs --tile WxH"},
        {{"--tile", "auto", "--tile-gap", "1"}, 2, "--tile-gap 1 goes with --tile WxH, not --tile auto"},
        {{"--tile", "auto"}, 4, "sheet.png: found no grid"},
        {{"--palette", "source"}, 2, "sheet.png: is not a palette PNG, so it has no palette for --palette source"},
        {{"--palette", "web"}, 2, "--palette expects source, got 'web'"},
        {{"--palette", "source", "--truecolour"}, 2, "--palette source writes a palette PNG, --truecolour RGB"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"scale", "compare"}) {
            std::vector<std::string> arguments = {command, sheet, "-f", "epx", "-o", std::string(command) == "scale" ? out : gallery};
            // Takes out elements 2 and 3, the -f and its filter, so compare runs without a filter
            // choice.
            if (std::string(command) == "compare") arguments.erase(arguments.begin() + 2, arguments.begin() + 4);
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            // The --truecolour case is run for scale alone.
            if (std::string(command) == "compare" && c.options.back() == "--truecolour") continue;
            SCOPED_TRACE(std::string(command) + " " + c.options.front() + " " + c.options.back());
            const process_result result = run_tool(arguments);
            EXPECT_EQ(result.exit_code, c.exit_code);
            // A usage error is one line, without a usage text or a second message after it.
            EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
            EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
            // No output may be left behind. The scratch directory is shared by all cases, so a
            // file written by one would fail the later ones as well.
            EXPECT_FALSE(fs::exists(out) || fs::exists(scratch.path() / "gallery" / "index.html"));
        }
    }
    // A zero width, a lone offset, a crop whose right side is 10 + 4 = 14 in an image 12 wide, and
    // one 13 wide. The check accepts either the message about the form or the one about the
    // bounds.
    for (const std::vector<std::string>& crop : {std::vector<std::string>{"--crop", "0x4"}, {"--crop", "4x4+0"},
                                                 {"--crop", "4x4+10+0"}, {"--crop", "13x10"}}) {
        SCOPED_TRACE(crop.back());
        const process_result result = run_tool({"compare", sheet, "-o", gallery, crop[0], crop[1]});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_TRUE(result.error.find("--crop expects WxH+X+Y") != std::string::npos ||
                    result.error.find("is not within the 12x10 image (--tile, --crop)") != std::string::npos)
            << result.error;
    }
}

// --palette source on a filter that blends: every pixel of the result becomes the entry of the
// input's palette nearest to what the filter made, and the result is a palette PNG.
TEST(PaletteTest, ABlendedResultIsMappedToTheSourcePalette) {
    scratch_directory scratch;
    const std::vector<std::uint8_t> file = encode_fixture(palette_sprite(0));
    const std::string input(file.begin(), file.end());
    write_whole_file(scratch.path() / "in.png", input);
    for (const char* filters : {"hq2x", "2xsai,hq3x"}) {
        SCOPED_TRACE(filters);
        const fs::path mapped = scratch.path() / "mapped.png", full = scratch.path() / "full.png";
        const std::string in = (scratch.path() / "in.png").string();
        ASSERT_EQ(run_tool({"scale", in, "-f", filters, "--palette", "source", "-o", mapped.string()}).exit_code, 0);
        // The same filters without the mapping show what colours they made, which is what the
        // mapped pixels are judged against.
        ASSERT_EQ(run_tool({"scale", in, "-f", filters, "--truecolour", "-o", full.string()}).exit_code, 0);
        const std::string output = read_whole_file(mapped);
        EXPECT_EQ(static_cast<int>(output[25]), PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(chunks_of(output).at("PLTE"), chunks_of(input).at("PLTE"));
        const image result = decoded(output), blended = decoded(read_whole_file(full));
        const image source = decoded(input);
        ASSERT_EQ(result.pixels.size(), blended.pixels.size());
        // Squared distance over all four bytes, alpha included. Between the opaque entries (200,
        // 40, 40) and (30, 60, 200) it is 170² + 20² + 160² = 54900.
        const auto distance = [](std::uint32_t a, std::uint32_t b) {
            std::uint64_t sum = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
                sum += static_cast<std::uint64_t>(d * d);
            }
            return sum;
        };
        // Becomes true once the filters make a colour that is no entry. Otherwise the mapping
        // would have had nothing to do and the checks below would prove little.
        bool blends = false;
        for (std::size_t i = 0; i < result.pixels.size(); ++i) {
            const std::vector<std::uint32_t>& entries = source.palette.entries;
            const std::uint32_t made = blended.pixels[i];
            blends |= std::find(entries.begin(), entries.end(), made) == entries.end();
            // A fully transparent pixel has no visible colour, so the result need only be
            // transparent there, whatever colour is stored.
            if (made >> 24 == 0) {
                EXPECT_EQ(result.pixels[i] >> 24, 0u) << i;
                continue;
            }
            ASSERT_NE(std::find(entries.begin(), entries.end(), result.pixels[i]), entries.end()) << i;
            // Less or equal, so where two entries are equally near either one is accepted.
            for (const std::uint32_t entry : entries) ASSERT_LE(distance(made, result.pixels[i]), distance(made, entry)) << i;
        }
        EXPECT_TRUE(blends);
    }
}

}  // namespace
}  // namespace mervalo::tool::testing
