// What artists work with, through the binary: palette PNGs kept as palette PNGs, and sprite sheets
// rendered cell by cell.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "commands.h"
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
    // The first chunk follows the 8-byte signature. Length, type and CRC take 12 bytes, so the
    // bound keeps the header reads inside the file and still admits an IEND with no data, which
    // ends exactly at the file's size.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended, which
        // would set the high bits of the length.
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(file[i])); };
        const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        // emplace leaves an existing entry alone, so a second IDAT is dropped. substr cuts a
        // length that runs past the end down to what is there.
        chunks.emplace(file.substr(at + 4, 4), file.substr(at + 8, length));
        // An IHDR holds 13 bytes of data, so the first step goes from 8 to 33.
        at += 12 + length;
    }
    return chunks;
}

// A file the decoder refuses is recorded as a test failure inside decoded_png, and the image is
// still returned.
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
    // The fourth entry has no alpha of its own, which PNG reads as opaque.
    fixture.palette_alpha = {255, 255, third_alpha};
    // The seed is fixed and the generator's sequence is set by the C++ standard, so each run gets
    // the same sprite.
    std::mt19937 random(9);
    // 63 is 9 x 7. The remainder stays within the four palette entries and so fits the 2 bits of a
    // sample.
    for (int i = 0; i < 63; ++i) fixture.samples.push_back(static_cast<std::uint16_t>(random() % 4));
    return fixture;
}

// Each case runs the tool twice, as given and with --truecolour. The first output's header and
// chunks are checked against the input, then its pixels against the second output's.
TEST(PaletteTest, AResultInThePaletteKeepsItsEntriesOrderAndTransparency) {
    const struct {
        const char* filters;
        std::uint8_t third_alpha;
        std::vector<std::string> extra;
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
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        // Copied once the extra options are in, so the two runs differ in just the flag and the
        // output path.
        std::vector<std::string> truecolour = arguments;
        truecolour.push_back("--truecolour");  // a flag given twice is the flag
        // Element 5 is the path after -o; the extra options come behind it and don't move it.
        truecolour[5] = (scratch.path() / "truecolour.png").string();
        ASSERT_EQ(run_tool(arguments).exit_code, 0);
        ASSERT_EQ(run_tool(truecolour).exit_code, 0);
        const std::string output = read_whole_file(scratch.path() / "out.png");
        const std::map<std::string, std::string> in_chunks = chunks_of(input), out_chunks = chunks_of(output);
        if (c.palette_kept) {
            // IHDR data starts at byte 16: width at 16, height at 20, bit depth at 24, colour type
            // at 25.
            EXPECT_EQ(static_cast<int>(output[25]), PNG_COLOR_TYPE_PALETTE);
            EXPECT_EQ(static_cast<int>(output[24]), 2);
            // at() throws when the chunk is absent, which fails the test as well.
            EXPECT_EQ(out_chunks.at("PLTE"), in_chunks.at("PLTE"));
            EXPECT_EQ(out_chunks.at("tRNS"), in_chunks.at("tRNS"));
        } else {
            EXPECT_EQ(static_cast<int>(output[25]), PNG_COLOR_TYPE_RGB_ALPHA);
            EXPECT_EQ(out_chunks.count("PLTE"), 0u);
        }
        // The same pixels either way; a fully transparent pixel may stand for any colour.
        const image kept = decoded(output), full = decoded(read_whole_file(scratch.path() / "truecolour.png"));
        ASSERT_EQ(kept.pixels.size(), full.pixels.size());
        // Alpha is the top byte. A pair is skipped when both alphas are zero, so 0x0000FF00
        // matches 0x00000000, while a pixel visible in just one of the images is compared and
        // fails.
        for (std::size_t i = 0; i < kept.pixels.size(); ++i)
            if (full.pixels[i] >> 24 != 0 || kept.pixels[i] >> 24 != 0) {
                ASSERT_EQ(kept.pixels[i], full.pixels[i]) << i;
            }
    }
}

// Random pixels of a few colours with some transparency, so that the filters' rules fire.
image random_sheet(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::uint32_t colours[] = {0xFF102030, 0xFFF0E0D0, 0xFF40C040, 0x00000000};
    image sheet{width, height, {}, true};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) sheet.pixels.push_back(colours[random() % 4]);
    return sheet;
}

// Copies a rectangle, which must lie inside the sheet. It cuts cells from the source and, with
// scaled coordinates, from the enlarged results.
image cell_of(const image& sheet, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height) {
    image cell{width, height, {}, sheet.has_alpha};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) cell.pixels.push_back(sheet.pixels[(top + y) * sheet.width + left + x]);
    return cell;
}

// The 15 x 8 sheet makes six cells of 5 x 4. Each is cut out, rendered alone through the library
// and compared with the same area of the tool's output.
TEST(TileTest, EveryCellIsRenderedAsAnImageOfItsOwn) {
    const image sheet = random_sheet(15, 8, 3);
    scratch_directory scratch;
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(encode_png(sheet, bytes, error)) << error;
    write_whole_file(scratch.path() / "sheet.png", std::string(bytes.begin(), bytes.end()));
    // The edge is given twice, as the option's text for the tool and as the policy for the
    // library; the two must mean the same.
    const struct {
        const char* filters;
        const char* edge;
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
        // out.png is shared by the cases, so stopping here keeps an earlier case's picture from
        // being compared.
        ASSERT_EQ(result.exit_code, 0) << result.error;
        const std::vector<filter_info> chain = *parse_filter_chain(test_plugin(), c.filters, error);
        // Scales multiply along the chain: epx,scale3x gives 2 * 3 = 6, a width of 90, and the
        // cell at 5,4 lands at 30,24 with a size of 30 x 24.
        std::uint32_t scale = 1;
        for (const filter_info& filter : chain) scale *= filter.scale;
        const image written = decoded(read_whole_file(out));
        ASSERT_EQ(written.width, 15 * scale);
        bool differs_from_whole = false;
        // The sheet rendered without cells, as a contrast to the cell-by-cell result.
        const image whole = upscale_chain(test_plugin(), chain, sheet, c.edges);
        for (std::uint32_t top = 0; top < 8; top += 4)
            for (std::uint32_t left = 0; left < 15; left += 5) {
                const image expected = upscale_chain(test_plugin(), chain, cell_of(sheet, left, top, 5, 4), c.edges);
                EXPECT_EQ(cell_of(written, left * scale, top * scale, 5 * scale, 4 * scale).pixels, expected.pixels)
                    << left << "," << top;
                // One differing cell is enough, since some cells may come out the same either way.
                differs_from_whole |=
                    cell_of(whole, left * scale, top * scale, 5 * scale, 4 * scale).pixels != expected.pixels;
            }
        // Without a difference, the comparison above would also pass for a tool that ignored
        // --tile.
        EXPECT_TRUE(differs_from_whole);
    }
}

}  // namespace
}  // namespace mervalo::tool::testing
