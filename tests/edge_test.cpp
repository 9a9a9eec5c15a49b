// EPX, Scale2x, Scale3x, EPX Plus, LQ2x and Phosphor3x: conformance to the
// plain models, and the worked cases that show each filter's rules.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "mervalo.h"
#include "reference/edge_reference.h"
#include "support/conformance.h"
#include "support/rows.h"

namespace mervalo::testing {
namespace {

// Ids are looked up by name here, while the tests below write them as numbers: 1 EPX, 2 EPX Plus,
// 3 Scale2x, 4 Scale3x, 12 LQ2x.
INSTANTIATE_TEST_SUITE_P(
    Edge, FilterConformance,
    ::testing::Values(filter_case{id_named("EPX"), epx_reference},
                      filter_case{id_named("EPX Plus"), epx_plus_reference},
                      filter_case{id_named("Scale2x"), scale2x_reference},
                      filter_case{id_named("Scale3x"), scale3x_reference},
                      filter_case{id_named("LQ2x"), lq2x_reference},
                      filter_case{id_named("Phosphor3x"), phosphor3x_reference}),
    case_name);

constexpr pixel red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, yellow = 0xFFFF00;
// The background differs from each named colour, so a neighbour that a case leaves out cannot
// match one that it paints.
constexpr pixel grey = 0x808080, white = 0xFFFFFF, background = 0x101010;

// A 1 x 1 image at (0, 0) with chosen pixels around it and `background` elsewhere.
frame lone_pixel(pixel centre, std::map<std::pair<int, int>, pixel> around) {
    // Keys are (x, y) offsets, so {-1, 0} is W and {0, -1} is N. The centre replaces an entry
    // given at (0, 0); the map is a copy, so the caller's stays as it was.
    around[{0, 0}] = centre;
    return painted(1, 1, background, around);
}

TEST(Epx, TurnsCornersWhereTheMarginNeighboursAgree) {
    // W = N = red and E = S = blue around a green pixel.
    const frame f = lone_pixel(green, {{{-1, 0}, red}, {{0, -1}, red}, {{1, 0}, blue}, {{0, 1}, blue}});
    // W = N turns the upper left cell red and E = S the lower right one blue; the other two cells
    // lie between a red and a blue neighbour and keep green.
    EXPECT_EQ(rendered(1, 2, f), (rows{{red, green}, {green, blue}}));
}

// W and N differ only in bit 24, which is enough to keep the upper left cell green, while E = S
// still turns the lower right one.
TEST(Epx, CountsColoursThatDifferInBits24To31AsDifferent) {
    const pixel flagged = red | 0x01000000;
    const frame f = lone_pixel(green, {{{-1, 0}, red}, {{0, -1}, flagged}, {{1, 0}, blue}, {{0, 1}, blue}});
    EXPECT_EQ(rendered(1, 2, f), (rows{{green, green}, {green, blue}}));
}

// In columns 1 to 4 the W and E neighbours are equal, so no corner may turn, in the top and bottom
// rows either. Columns 0 and 5 have a neighbour outside the image and are not compared.
TEST(Epx, CheckerboardKeepsInnerColumnsPlain) {
    frame f(6, 4, 2);
    f.fill([](std::ptrdiff_t x, std::ptrdiff_t y) { return (x + y) % 2 == 0 ? red : blue; });
    const rows out = rendered(1, 2, f);
    for (std::ptrdiff_t y = 0; y < 4; ++y)
        for (std::ptrdiff_t x = 1; x < 5; ++x)
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c) EXPECT_EQ(out[std::size_t(2 * y + r)][std::size_t(2 * x + c)], f.at(x, y));
}

// Pixel (0, 0) is A with B to its right and below, so only its cell nearest the image's centre
// becomes B. The other three pixels behave alike by symmetry, at both scales.
TEST(ScaleNx, TwoByTwoCheckerboard) {
    const pixel A = red, B = blue;
    const frame f = frame_from_rows({{A, B}, {B, A}});
    EXPECT_EQ(rendered(3, 2, f), (rows{{A, A, B, B}, {A, B, A, B}, {B, A, B, A}, {B, B, A, A}}));
    EXPECT_EQ(rendered(4, 3, f), (rows{{A, A, A, B, B, B},
                                       {A, A, A, B, B, B},
                                       {A, A, B, A, B, B},
                                       {B, B, A, B, A, A},
                                       {B, B, B, A, A, A},
                                       {B, B, B, A, A, A}}));
}

// LQ2x on the 2 x 2 source A B / B A: corner cells beside an equal neighbour
// are lq_mean(C, C) (no shortcut for equal operands), the middle ones lq_mean(A, B).
TEST(Lq2x, TwoByTwoCheckerboardBlends) {
    struct example {
        pixel A, B, a, b, m;  // a = lq_mean(A, A), b = lq_mean(B, B), m = lq_mean(A, B)
    };
    // In the first example each channel sums to 0xAA + 0xBB = 0x165 and halves to 0xB2, the odd
    // bit dropped. In the last, doubling 0xFF123456 overflows 32 bits, so its mean with itself
    // loses bit 31 and is 0x7F123456; this is why a and b are kept apart from A and B.
    const example examples[] = {
        {0xAAAAAA, 0xBBBBBB, 0xAAAAAA, 0xBBBBBB, 0xB2B2B2},
        {0x0000FF, 0x000001, 0x0000FF, 0x000001, 0x000080},  // no carry into green
        {0x01000000, 0x000000, 0x01000000, 0x000000, 0x00800000},  // top bit's sum lands in red
        {0xFF123456, 0x000000, 0x7F123456, 0x000000, 0x7F891A2B},
    };
    for (const example& e : examples) {
        const frame f = frame_from_rows({{e.A, e.B}, {e.B, e.A}});
        EXPECT_EQ(rendered(12, 2, f), (rows{{e.a, e.A, e.B, e.b}, {e.A, e.m, e.m, e.B},
                                            {e.B, e.m, e.m, e.A}, {e.b, e.B, e.A, e.a}}))
            << std::hex << e.A << " " << e.B;
    }
}

// Compares the lower right cell of each block with its source pixel; the other three cells are not
// looked at.
TEST(Lq2x, SingleRowOrColumnGivesPlainCopies) {
    for (const frame& f : {frame_from_rows({{red, blue, red, green}}), frame_from_rows({{red}, {blue}, {red}})}) {
        const rows out = rendered(12, 2, f);
        for (std::ptrdiff_t y = 0; y < f.height(); ++y)
            for (std::ptrdiff_t x = 0; x < f.width(); ++x)
                EXPECT_EQ(out[std::size_t(2 * y + 1)][std::size_t(2 * x + 1)], f.at(x, y));
    }
}

TEST(EpxPlus, SumOfHalvesDropsTheCarryOfOddChannelsAndBlendsBits24To31) {
    // Each channel is halved before adding: 3 / 2 + 1 / 2 = 1 + 0 = 1, where the true mean would
    // be 2.
    EXPECT_EQ(sum_of_halves_reference(0x030303, 0x010101), 0x010101u);
    EXPECT_EQ(sum_of_halves_reference(0xFF000000, 0x01000000), 0x7F000000u);
    const pixel X = 0x030303 | 0xFF000000;
    // Gate fails (N = S) with W = N = S = X and NE = C: cell (0, 0) is sum_of_halves(C, X).
    const frame f = lone_pixel(0x010101, {{{-1, 0}, X}, {{0, -1}, X}, {{0, 1}, X}, {{1, -1}, 0x010101}});
    // The low channels give 0 + 1 = 1 and the top byte 0x00 + 0x7F, hence 0x7F010101.
    EXPECT_EQ(rendered(2, 2, f)[0][0], 0x7F010101u);
}

// Only the upper left cell, the one that faces W and N, is checked; the mirroring test below
// carries its rules over to the other three.
TEST(EpxPlus, CornerRuleCases) {
    const pixel X = red, C = green;
    struct example {
        const char* what;
        std::map<std::pair<int, int>, pixel> around;
        pixel cell00;
    };
    // Gate holds throughout the first four: W = N = X, E = blue, S = yellow.
    const auto gate = [&](std::map<std::pair<int, int>, pixel> extra) {
        // insert leaves existing keys alone, so a neighbour named in extra would win over the
        // gate's own.
        extra.insert({{{-1, 0}, X}, {{0, -1}, X}, {{1, 0}, blue}, {{0, 1}, yellow}});
        return extra;
    };
    // The possible answers stay distinct: X is 0xFF0000, C is 0x00FF00 and their sum of halves
    // 0x7F7F00. In the last two cases S is X as well, so N = S and the gate fails.
    const example examples[] = {
        {"diagonals differ", gate({}), X},
        {"diagonals agree, WW = X", gate({{{1, -1}, grey}, {{-1, 1}, grey}, {{-2, 0}, X}}),
         sum_of_halves_reference(C, X)},
        {"diagonals agree, NN = X", gate({{{1, -1}, grey}, {{-1, 1}, grey}, {{0, -2}, X}}),
         sum_of_halves_reference(C, X)},
        {"diagonals agree, no far X", gate({{{1, -1}, grey}, {{-1, 1}, grey}}), X},
        {"straight far side", gate({{{2, 0}, blue}, {{0, 2}, yellow}}), C},
        {"gate fails, NE = C", {{{-1, 0}, X}, {{0, -1}, X}, {{0, 1}, X}, {{1, -1}, C}}, sum_of_halves_reference(C, X)},
        {"gate fails, NE differs", {{{-1, 0}, X}, {{0, -1}, X}, {{0, 1}, X}}, C},
    };
    for (const example& e : examples) EXPECT_EQ(rendered(2, 2, lone_pixel(C, e.around))[0][0], e.cell00) << e.what;
}

// The corner rules must not favour a direction. The output is 10 x 8, so column x answers to 9 - x
// and row y to 7 - y, just as 4 - x and 3 - y mirror the 5 x 4 source. The fixed seed repeats the
// same frames on each run.
TEST(EpxPlus, MirroringTheSourceMirrorsTheOutput) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        frame f(5, 4, 2);
        fill_random(f, content::few_colours, rng);
        frame across(5, 4, 2), down(5, 4, 2);
        across.fill([&](std::ptrdiff_t x, std::ptrdiff_t y) { return f.at(4 - x, y); });
        down.fill([&](std::ptrdiff_t x, std::ptrdiff_t y) { return f.at(x, 3 - y); });
        const rows out = rendered(2, 2, f), out_across = rendered(2, 2, across), out_down = rendered(2, 2, down);
        for (std::size_t y = 0; y < 8; ++y) {
            for (std::size_t x = 0; x < 10; ++x) {
                ASSERT_EQ(out[y][x], out_across[y][9 - x]);
                ASSERT_EQ(out[y][x], out_down[7 - y][x]);
            }
        }
    }
}

TEST(Phosphor3x, WhiteRowGivesStripesAndScanLine) {
    const rows out = rendered(filter_id::phosphor3x, 3, frame_from_rows({{white, white, white}}));
    // In each column one channel is full and its neighbours are at half, 0x7F. The first column
    // has no blue and the last no red, since no pixel beyond the row's ends lends its half.
    const std::vector<pixel> stripes = {0xFF7F00, 0x7FFF7F, 0x7F7FFF, 0xFF7F7F, 0x7FFF7F,
                                        0x7F7FFF, 0xFF7F7F, 0x7FFF7F, 0x007FFF};
    // The same stripes darkened: 0xFF becomes 0x7C, 0x7F becomes 0x3C and 0 stays 0.
    const std::vector<pixel> scan = {0x7C3C00, 0x3C7C3C, 0x3C3C7C, 0x7C3C3C, 0x3C7C3C,
                                     0x3C3C7C, 0x7C3C3C, 0x3C7C3C, 0x003C7C};
    EXPECT_EQ(out, (rows{stripes, stripes, scan}));
}

// The two sources differ only in the top byte, so any use of it, even a copy into the output,
// would make the results differ.
TEST(Phosphor3x, IgnoresBits24To31) {
    const rows plain = rendered(filter_id::phosphor3x, 3, frame_from_rows({{0x123456, 0xABCDEF}}));
    const rows flagged = rendered(filter_id::phosphor3x, 3, frame_from_rows({{0xFF123456, 0x80ABCDEF}}));
    EXPECT_EQ(plain, flagged);
}

TEST(EdgeFilters, UniformFramesStayUniform) {
    // Odd channels expose needless blending: the sum of halves of this colour with itself is
    // 0x7E326698. Bit 31 is clear because lq_mean of equal operands would drop it, as the
    // 0xFF123456 example shows.
    const pixel colour = 0x7F336699;
    // Phosphor3x is left out because its stripes and scan line change even a uniform image.
    for (const std::uint32_t id : {1u, 2u, 3u, 4u, 12u}) {
        frame f(4, 3, 2);
        f.fill([&](std::ptrdiff_t, std::ptrdiff_t) { return colour; });
        const std::ptrdiff_t scale = id == 4 ? 3 : 2;
        for (const pixel p : render(id, scale, f).pixels()) ASSERT_EQ(p, colour) << id;
    }
}

}  // namespace
}  // namespace mervalo::testing
