// The upscale pipeline against the library called directly, for every filter of the registry.
#include <gtest/gtest.h>
#include <mervalo.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "loaded_plugin.h"
#include "upscale.h"

namespace mervalo::tool::testing {
namespace {

// The filters whose renders are checked for their shapes below; the others are held to the library
// whatever it renders.
const char* const finished_filters[] = {"EPX", "EPX Plus", "Scale2x", "Scale3x", "LQ2x", "Phosphor3x"};

// Pixels lie row by row, so (x, y) is at y * width + x. The width and height are not tied to the
// pixel count, so whoever fills the vector must keep them in step.
struct words {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    // Coordinates outside the image are pulled to the nearest edge pixel: in a row 3 wide, x = -2
    // reads column 0 and x = 5 reads column 2. They are signed so that a negative one stays
    // negative until it is clamped. The image must hold at least one pixel.
    std::uint32_t at(std::int64_t x, std::int64_t y) const {
        x = std::clamp<std::int64_t>(x, 0, width - 1);
        y = std::clamp<std::int64_t>(y, 0, height - 1);
        return pixels[static_cast<std::size_t>(y * width + x)];
    }
};

// A render through mervalo_render itself, the image inside a margin of its edge pixels as wide as any
// filter reads.
words direct_render(std::uint32_t id, const words& source) {
    // The pixels around the image have to exist in memory, because the render is given a pointer
    // into the middle of this buffer.
    constexpr std::uint32_t margin = mervalo_widest_margin();
    const std::uint32_t framed_width = source.width + 2 * margin;
    std::vector<std::uint32_t> framed;
    // The margin is widened to a signed type before it is negated; negated as an unsigned number
    // it would wrap to a huge value and the loop would never start.
    for (std::int64_t y = -std::int64_t{margin}; y < std::int64_t{source.height} + margin; ++y)
        for (std::int64_t x = -std::int64_t{margin}; x < std::int64_t{source.width} + margin; ++x)
            framed.push_back(source.at(x, y));
    words out;
    // The output size comes from the library, so the buffer below can be allocated only after this
    // call.
    mervalo_size(id, &out.width, &out.height, source.width, source.height);
    out.pixels.assign(std::size_t{out.width} * out.height, 0);
    // Pitches are in bytes, four to a pixel. The source pointer skips the margin's rows and then
    // its columns: with a margin of 2 and an image 3 wide, a framed row is 7 pixels and the image
    // starts at 2 * 7 + 2 = 16.
    mervalo_render(id, out.pixels.data(), static_cast<std::int32_t>(out.width * 4),
                   framed.data() + margin * framed_width + margin, static_cast<std::int32_t>(framed_width * 4),
                   source.width, source.height);
    return out;
}

// Reads without clamping, unlike words::at, so the rectangle must lie wholly inside the source.
words cropped(const words& source, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height) {
    words out{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) out.pixels.push_back(source.pixels[(top + y) * source.width + left + x]);
    return out;
}

// Random pixels from a few colours, so that the equality rules of the filters fire.
words random_words(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    // The generator's sequence is fixed by the standard for a given seed, so a failing case comes
    // back with the same pixels on the next run.
    std::mt19937 random(seed);
    const std::uint32_t palette[] = {0x102030, 0xF0E0D0, 0x40C040, 0x2060F0, 0x808080};
    words out{width, height, {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) out.pixels.push_back(palette[random() % 5]);
    return out;
}

// The alpha byte becomes 0xFF whatever `has_alpha` says. With true, the image is declared to have
// transparency and yet has none, so its colours must come out as they do for an RGB image.
image opaque_image(const words& source, bool has_alpha) {
    image out{source.width, source.height, source.pixels, has_alpha};
    for (std::uint32_t& pixel : out.pixels) pixel |= 0xFF000000;
    return out;
}

// The colour words of an opaque result.
words colours_of(const image& result) {
    words out{result.width, result.height, result.pixels};
    // Each comparison made through this function therefore also checks that the result is opaque.
    // The check does not stop the test, so the colours are still compared after it fails.
    for (std::uint32_t& pixel : out.pixels) {
        EXPECT_EQ(pixel >> 24, 0xFFu);
        pixel &= 0xFFFFFF;
    }
    return out;
}

// Clears the top byte of a direct render, so that comparisons do not depend on what the library
// leaves there. The argument is a copy; the caller's pixels keep theirs.
words colour_bits(words source) {
    for (std::uint32_t& pixel : source.pixels) pixel &= 0xFFFFFF;
    return source;
}

TEST(UpscaleTest, ClampEqualsTheLibraryWithEdgePixelsAsMargin) {
    for (const filter_info& filter : test_plugin().filters()) {
        for (const auto& [width, height] : {std::pair{2u, 2u}, {3u, 5u}, {16u, 9u}, {31u, 17u}}) {
            for (const bool has_alpha : {false, true}) {
                SCOPED_TRACE(filter.name + " " + std::to_string(width) + "x" + std::to_string(height) +
                             (has_alpha ? " rgba" : " rgb"));
                // The seed follows from the size, so each size has its own pixels (2 x 2 uses 64,
                // 3 x 5 uses 98), while both alpha settings and all filters see the same ones.
                const words source = random_words(width, height, width * 31 + height);
                const image result = upscale(test_plugin(), filter, opaque_image(source, has_alpha), {});
                EXPECT_EQ(result.has_alpha, has_alpha);
                ASSERT_EQ(result.width, width * filter.scale);
                ASSERT_EQ(result.height, height * filter.scale);
                EXPECT_EQ(colours_of(result).pixels, colour_bits(direct_render(filter.id, source)).pixels);
            }
        }
    }
}

TEST(UpscaleTest, BitsAboveTheColourDoNotReachTheFilter) {
    // The same colours with different alpha bits in an opaque-declared image render alike.
    const filter_info filter = filter_named("EPX");
    words source = random_words(9, 7, 5);
    image noisy{9, 7, source.pixels, false};
    // Pixels 0, 3, 6 and so on get alpha 0xFF and the others 0x12. Two pixels of one colour then
    // differ as whole words, and a filter that compared them with these bits left in would see an
    // edge where there is none.
    for (std::size_t i = 0; i < noisy.pixels.size(); ++i) noisy.pixels[i] |= (i % 3 == 0 ? 0xFFu : 0x12u) << 24;
    EXPECT_EQ(colours_of(upscale(test_plugin(), filter, noisy, {})).pixels,
              colour_bits(direct_render(filter.id, source)).pixels);
}

TEST(UpscaleTest, ChainsApplyEachFilterToTheLastResult) {
    const words source = random_words(7, 6, 11);
    for (const auto& [first, second] : {std::pair{"EPX", "Scale3x"}, {"LQ2x", "Phosphor3x"}, {"HQ2x", "HQ2x"},
                                        {"Super Eagle", "EPX Plus"}}) {
        SCOPED_TRACE(std::string(first) + "," + second);
        const filter_info chain[] = {filter_named(first), filter_named(second)};
        const image result = upscale_chain(test_plugin(), chain, opaque_image(source, false), {});
        // The top byte is cleared between the stages as well, so the second direct render starts
        // from bare colours.
        const words expected = colour_bits(direct_render(chain[1].id, colour_bits(direct_render(chain[0].id, source))));
        // Scales multiply along the chain: EPX and then Scale3x turn 7 columns into 7 * 2 * 3 =
        // 42.
        ASSERT_EQ(result.width, 7 * chain[0].scale * chain[1].scale);
        EXPECT_EQ(colours_of(result).pixels, expected.pixels);
    }
    // An empty chain is valid and gives back the image it was passed, at its own size.
    const image unchanged = upscale_chain(test_plugin(), {}, opaque_image(source, false), {});
    EXPECT_EQ(unchanged.pixels, opaque_image(source, false).pixels);
}

TEST(UpscaleTest, ImagesBelowAMinimumAreExtendedByTheirEdgeAndCropped) {
    for (const filter_info& filter : test_plugin().filters()) {
        const mervalo_facts least = mervalo_facts_of(filter.id);
        for (const auto& [width, height] : {std::pair{1u, 1u}, {1u, 4u}, {4u, 1u}, {2u, 1u}, {1u, 2u}}) {
            SCOPED_TRACE(filter.name + " " + std::to_string(width) + "x" + std::to_string(height));
            const words source = random_words(width, height, width * 7 + height);
            // Each side grows to the filter's minimum by itself: with a minimum of 2 x 2, a 1 x 4
            // image becomes 2 x 4. The added columns and rows are on the right and at the bottom,
            // where `at` repeats the last pixel.
            words extended{std::max(width, least.min_width), std::max(height, least.min_height), {}};
            for (std::uint32_t y = 0; y < extended.height; ++y)
                for (std::uint32_t x = 0; x < extended.width; ++x) extended.pixels.push_back(source.at(x, y));
            // The crop starts at 0, 0 because the extension added nothing on the left or above;
            // only the blocks of the original pixels are kept.
            const words expected =
                cropped(colour_bits(direct_render(filter.id, extended)), 0, 0, width * filter.scale, height * filter.scale);
            const image result = upscale(test_plugin(), filter, opaque_image(source, false), {});
            ASSERT_EQ(result.width, expected.width);
            ASSERT_EQ(result.height, expected.height);
            EXPECT_EQ(colours_of(result).pixels, expected.pixels);
        }
    }
    // Where the filters work, a single pixel becomes a block of its colour.
    for (const char* name : {"EPX", "EPX Plus", "Scale2x", "Scale3x", "LQ2x"}) {
        const filter_info filter = filter_named(name);
        const image result = upscale(test_plugin(), filter, image{1, 1, {0xFF4080C0}, false}, {});
        EXPECT_EQ(result.pixels, std::vector<std::uint32_t>(filter.scale * filter.scale, 0xFF4080C0)) << name;
    }
}

TEST(UpscaleTest, WrapSeesTheOppositeEdgeAsATiledImageWould) {
    const words tile = random_words(5, 4, 23);
    // Three copies of the 5 x 4 tile each way. The middle one has a whole tile on every side, so
    // the clamped margin that direct_render adds lies at least 4 pixels away from it.
    words tiled{15, 12, {}};
    for (std::uint32_t y = 0; y < 12; ++y)
        for (std::uint32_t x = 0; x < 15; ++x) tiled.pixels.push_back(tile.at(x % 5, y % 4));
    for (const filter_info& filter : test_plugin().filters()) {
        SCOPED_TRACE(filter.name);
        const image result = upscale(test_plugin(), filter, opaque_image(tile, false), {edge_policy::mode::wrap, 0});
        // The middle copy starts at source pixel (5, 4), which is (5 * scale, 4 * scale) in the
        // render.
        const words expected = cropped(colour_bits(direct_render(filter.id, tiled)), 5 * filter.scale,
                                       4 * filter.scale, 5 * filter.scale, 4 * filter.scale);
        EXPECT_EQ(colours_of(result).pixels, expected.pixels);
    }
}

TEST(UpscaleTest, AnEdgeColourSurroundsTheImage) {
    constexpr std::uint32_t colour = 0xC03010, ring = 3;
    const words source = random_words(6, 5, 29);
    // The outermost pixels are all of the edge colour, so the clamped margin that direct_render
    // adds has that colour too, and the surroundings go on beyond the ring of 3.
    words surrounded{6 + 2 * ring, 5 + 2 * ring, {}};
    for (std::uint32_t y = 0; y < surrounded.height; ++y)
        for (std::uint32_t x = 0; x < surrounded.width; ++x) {
            const bool inside = x >= ring && y >= ring && x < 6 + ring && y < 5 + ring;
            surrounded.pixels.push_back(inside ? source.at(x - ring, y - ring) : colour);
        }
    for (const filter_info& filter : test_plugin().filters()) {
        SCOPED_TRACE(filter.name);
        const image result =
            upscale(test_plugin(), filter, opaque_image(source, false), {edge_policy::mode::colour, colour});
        const words expected = cropped(colour_bits(direct_render(filter.id, surrounded)), ring * filter.scale,
                                       ring * filter.scale, 6 * filter.scale, 5 * filter.scale);
        EXPECT_EQ(colours_of(result).pixels, expected.pixels);
    }
}

// A 12 x 12 sprite: a disc of one colour, a band of half-transparent pixels below it, and magenta under
// the fully transparent rest.
image disc_sprite() {
    image sprite{12, 12, {}, true};
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // Coordinates are doubled because the centre lies between pixels, at 5.5. Pixel (8, 6)
            // gives 25 + 1 = 26 and is in the disc; (8, 8) gives 50 and is not. The disc is thus
            // the square of rows and columns 3 to 8 without its four corners, and ends just above
            // the band at row 9.
            const int distance = (2 * x - 11) * (2 * x - 11) + (2 * y - 11) * (2 * y - 11);
            sprite.pixels.push_back(distance < 50 ? 0xFF4080C0 : y >= 9 ? 0x804080C0 : 0x00FF00FF);
        }
    return sprite;
}

// Clamped like words::at, so that neighbours beyond the edge count as the edge pixel, in keeping
// with the default edge policy these tests use.
std::uint32_t alpha_at(const image& picture, std::int64_t x, std::int64_t y) {
    x = std::clamp<std::int64_t>(x, 0, picture.width - 1);
    y = std::clamp<std::int64_t>(y, 0, picture.height - 1);
    return picture.pixels[static_cast<std::size_t>(y * picture.width + x)] >> 24;
}

TEST(UpscaleTest, TransparencyKeepsOpaqueAndTransparentAreasAndShapesTheOutline) {
    const image sprite = disc_sprite();
    for (const char* name : finished_filters) {
        SCOPED_TRACE(name);
        const filter_info filter = filter_named(name);
        const image result = upscale(test_plugin(), filter, sprite, {});
        ASSERT_TRUE(result.has_alpha);
        ASSERT_EQ(result.width, 12 * filter.scale);
        for (std::uint32_t y = 0; y < result.height; ++y)
            for (std::uint32_t x = 0; x < result.width; ++x) {
                const std::uint32_t pixel = result.pixels[y * result.width + x];
                const std::int64_t sx = x / filter.scale, sy = y / filter.scale;
                // Where every source pixel within two of the block has one alpha, the block has it too.
                std::uint32_t low = 255, high = 0;
                for (std::int64_t dy = -2; dy <= 2; ++dy)
                    for (std::int64_t dx = -2; dx <= 2; ++dx) {
                        low = std::min(low, alpha_at(sprite, sx + dx, sy + dy));
                        high = std::max(high, alpha_at(sprite, sx + dx, sy + dy));
                    }
                // Source pixel (0, 0) sees nothing but alpha 0 and (0, 11) nothing but 0x80, so
                // their blocks must have exactly that. Where the neighbourhood is mixed, this test
                // leaves the alpha open.
                if (low == high) {
                    ASSERT_EQ(pixel >> 24, low) << x << "," << y;
                }
                // The colour stored under transparency never shows: every visible pixel is the disc's
                // colour (Phosphor3x, which paints a pattern into every block, draws its stripes of it).
                if (pixel >> 24 != 0 && !filter.alpha_by_block) {
                    ASSERT_EQ(pixel & 0xFFFFFF, 0x4080C0u);
                }
            }
    }
}

TEST(UpscaleTest, TheOutlineIsTheFiltersRenderOfTheAlphaChannel) {
    const image sprite = disc_sprite();
    words alpha_as_grey{12, 12, {}};
    // Multiplying by 0x010101 copies the alpha into all three colour bytes: 0x80 becomes 0x808080.
    // The outline expected below is read back from the green byte of the render.
    for (const std::uint32_t pixel : sprite.pixels) alpha_as_grey.pixels.push_back((pixel >> 24) * 0x010101u);
    for (const char* name : finished_filters) {
        SCOPED_TRACE(name);
        const filter_info filter = filter_named(name);
        const image result = upscale(test_plugin(), filter, sprite, {});
        const words outline = direct_render(filter.id, alpha_as_grey);
        for (std::uint32_t y = 0; y < result.height; ++y)
            for (std::uint32_t x = 0; x < result.width; ++x) {
                const std::uint32_t alpha = result.pixels[y * result.width + x] >> 24;
                // A filter that paints a pattern into every block (Phosphor3x's stripes) does not
                // shape outlines: each block keeps its pixel's alpha.
                const std::uint32_t expected = filter.alpha_by_block
                                                   ? alpha_at(sprite, x / filter.scale, y / filter.scale)
                                                   : outline.pixels[y * outline.width + x] >> 8 & 0xFF;
                ASSERT_EQ(alpha, expected) << x << "," << y;
            }
    }
    // The edge filters do reshape it: some cells differ from their source pixel's alpha.
    const image epx = upscale(test_plugin(), filter_named("EPX"), sprite, {});
    // The comparison above would also hold if the render merely enlarged each pixel's alpha. This
    // count demands at least one cell that differs from its source pixel; x / 2 and y / 2 are
    // EPX's scale undone.
    std::size_t reshaped = 0;
    for (std::uint32_t y = 0; y < epx.height; ++y)
        for (std::uint32_t x = 0; x < epx.width; ++x)
            reshaped += (epx.pixels[y * epx.width + x] >> 24) != alpha_at(sprite, x / 2, y / 2);
    EXPECT_GT(reshaped, 0u);
}

TEST(UpscaleTest, ResultsBeyondThirtyTwoBitPitchesAreRefusedBeforeRendering) {
    const filter_info hq3x = filter_named("HQ3x"), epx = filter_named("EPX");
    const std::vector<filter_info> hq3x_twice{hq3x, hq3x};
    const edge_policy wrap{edge_policy::mode::wrap};
    // At four bytes a pixel, a row of 0x30000000 pixels is 3221225472 bytes, already more than a
    // signed 32-bit pitch can hold before any scaling.
    EXPECT_FALSE(fits_plugin_limits(std::span(&hq3x, 1), 0x30000000, 1, {}));
    // Height is limited too: this image is one column wide, so its pitches are tiny, and it is
    // still refused.
    EXPECT_FALSE(fits_plugin_limits(std::span(&epx, 1), 1, 0x30000000, {}));
    // 0x7FFFFFFF / 4 / 9 is the widest a second HQ3x stage can take.
    EXPECT_TRUE(fits_plugin_limits(hq3x_twice, 0x7FFFFFFF / 4 / 9, 1, {}));
    // The quotient is 59652323. Nine times that width at four bytes a pixel is 2147483628 bytes,
    // just under 0x7FFFFFFF; one more column makes it 2147483664, which is over.
    EXPECT_FALSE(fits_plugin_limits(hq3x_twice, 0x7FFFFFFF / 4 / 9 + 1, 1, {}));
    // Wrap renders two pixels of surroundings on each side as well.
    EXPECT_TRUE(fits_plugin_limits(std::span(&epx, 1), 0x7FFFFFFF / 4 / 2, 1, {}));
    // The width is 268435455, whose doubled row takes 2147483640 bytes and fits. The four columns
    // that wrap adds bring it to 2147483672, which does not.
    EXPECT_FALSE(fits_plugin_limits(std::span(&epx, 1), 0x7FFFFFFF / 4 / 2, 1, wrap));
}

// Any rows of a result, rendered on their own, are those rows of the whole render: for every
// filter, with and without transparency, at the image's edges and inside, one row or many.
TEST(UpscaleTest, AnyRowsRenderedOnTheirOwnAreThoseOfTheWholeRender) {
    const words source = random_words(23, 41, 5);
    for (const bool has_alpha : {false, true}) {
        // With alpha, every third pixel then becomes fully transparent but keeps its colour. As 23
        // is not a multiple of 3, the holes shift by one column from row to row.
        image picture = opaque_image(source, has_alpha);
        if (has_alpha)
            for (std::size_t i = 0; i < picture.pixels.size(); i += 3) picture.pixels[i] &= 0x00FFFFFF;
        for (const filter_info& filter : test_plugin().filters()) {
            for (const edge_policy edges : {edge_policy{}, edge_policy{edge_policy::mode::wrap, 0}}) {
                SCOPED_TRACE(filter.name + (has_alpha ? " with alpha" : "") +
                             (edges.kind == edge_policy::mode::wrap ? " wrapped" : ""));
                const image whole = upscale(test_plugin(), filter, picture, edges);
                const stage_render render(test_plugin(), filter, picture, edges);
                // One render and one scratch serve all the ranges below, which jump back and forth
                // and differ in size, so what one call leaves in the scratch must not show in the
                // next.
                render_scratch scratch;
                const std::uint32_t height = render.height(), width = render.width();
                // Ranges are half open: {0, 1} is the first row alone and {height - 1, height} the
                // last.
                for (const auto& [first, end] : {std::pair{0u, 1u}, {0u, height}, {height - 1, height}, {5u, 6u},
                                                {7u, 30u}, {1u, height - 1}}) {
                    std::vector<std::uint32_t> rows(std::size_t{end - first} * width);
                    // The buffer holds just the requested rows, so row `first` lands at its start
                    // and not at its place in the whole image. The comparison below makes up for
                    // that by starting at first * width.
                    render.render_rows(first, end, rows.data(), width, scratch);
                    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), whole.pixels.begin() + first * width))
                        << "rows " << first << " .. " << end - 1;
                }
            }
        }
    }
}

// A runner that counts what it is handed.
class counting_runner : public band_runner {
public:
    // Reports eight workers whatever the machine has, so the split into bands that the test checks
    // does not depend on the processor count.
    std::uint32_t workers() const override { return 8; }
    void run(std::uint32_t count, const task& work) override {
        ++runs;
        tasks += count;
        // The base class still does the work; without this call the tasks would be counted but
        // nothing would be rendered.
        band_runner::run(count, work);
    }
    std::uint32_t runs = 0, tasks = 0;
};

// A sheet of small cells is handed to the workers in bands of whole rows of cells, not cell by
// cell: more workers then make it no slower.
TEST(UpscaleTest, CellsGoToTheWorkersInBandsOfCellRows) {
    const image sheet = opaque_image(random_words(64, 64, 9), false);
    const std::vector<filter_info> chain = {filter_named("hq2x"), filter_named("epx")};
    counting_runner runner;
    const image result = upscale_cells(test_plugin(), chain, sheet, {}, 1, 1, runner);
    // Cells of 1 x 1 make 4096 of them in 64 rows. Both filters of the chain must be done within a
    // single run, and with at most one task per row of cells.
    EXPECT_EQ(runner.runs, 1u);
    EXPECT_LE(runner.tasks, 64u);
    // The same call without the counting runner must give the same pixels, so the way the cells
    // are shared out does not change the result.
    EXPECT_TRUE(result.pixels == upscale_cells(test_plugin(), chain, sheet, {}, 1, 1).pixels);
}

}  // namespace
}  // namespace mervalo::tool::testing
