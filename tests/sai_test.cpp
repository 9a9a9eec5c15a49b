// 2xSaI, Super 2xSaI and Super Eagle: the family's averages and pair vote,
// conformance to the plain models, and the worked cases that show each
// filter's decisions.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "reference/sai_reference.h"
#include "sai/averages.h"
#include "support/conformance.h"

namespace mervalo::testing {
namespace {

// Each library filter is looked up by its name and paired with its plain model. The worked cases
// further down give the numbers 5, 6 and 7 instead.
INSTANTIATE_TEST_SUITE_P(
    Sai, FilterConformance,
    ::testing::Values(
        filter_case{id_named("2xSaI"), two_x_sai_reference},
        filter_case{id_named("Super 2xSaI"), super_2xsai_reference},
        filter_case{id_named("Super Eagle"), super_eagle_reference}),
    case_name);

// --- The averages ----------------------------------------------------------

struct average_case {
    // Printed when an assertion fails. Several entries share a model, so this tells which library
    // expression broke.
    const char* name;
    // All three pointers take four operands so that one loop can drive every entry. Averages of
    // two colours ignore the last two.
    pixel (*library)(pixel, pixel, pixel, pixel);
    pixel (*reference)(pixel, pixel, pixel, pixel);
    // The same average on one channel in plain integers. Four channels add up to at most 1020, so
    // nothing can spill into a neighbour as it could in a packed word.
    unsigned (*channel)(unsigned, unsigned, unsigned, unsigned);
    bool keeps_equal_operands;  // a unchanged, bits 24-31 included, when a = b
};

// The lambdas capture nothing, which lets them convert to the plain function pointers above.
// Divisions round down, and nesting two half mixes still gives (3 * a + b) / 4: for a = 3 and b =
// 0 the inner mix is 1, the outer (3 + 1) / 2 = 2, and 9 / 4 is 2 as well.
const average_case averages[] = {
    {"half_mix", [](pixel a, pixel b, pixel, pixel) { return half_mix(a, b); },
     [](pixel a, pixel b, pixel, pixel) { return half_mix_reference(a, b); },
     [](unsigned a, unsigned b, unsigned, unsigned) { return (a + b) / 2; }, false},
    {"half_mix_eq", [](pixel a, pixel b, pixel, pixel) { return half_mix_eq(a, b); },
     [](pixel a, pixel b, pixel, pixel) { return half_mix_eq_reference(a, b); },
     [](unsigned a, unsigned b, unsigned, unsigned) { return (a + b) / 2; }, true},
    {"quarter_mix", [](pixel a, pixel b, pixel c, pixel d) { return quarter_mix(a, b, c, d); },
     [](pixel a, pixel b, pixel c, pixel d) { return quarter_mix_reference(a, b, c, d); },
     [](unsigned a, unsigned b, unsigned c, unsigned d) { return (a + b + c + d) / 4; }, false},
    {"quarter_mix_3_1", [](pixel a, pixel b, pixel, pixel) { return quarter_mix_3_1(a, b); },
     [](pixel a, pixel b, pixel, pixel) { return quarter_mix_3_1_reference(a, b); },
     [](unsigned a, unsigned b, unsigned, unsigned) { return (3 * a + b) / 4; }, false},
    {"quarter_mix_3_1 as quarter_mix(a, a, a, b)", [](pixel a, pixel b, pixel, pixel) { return quarter_mix(a, a, a, b); },
     [](pixel a, pixel b, pixel, pixel) { return quarter_mix_3_1_reference(a, b); },
     [](unsigned a, unsigned b, unsigned, unsigned) { return (3 * a + b) / 4; }, false},
    // The 1:3 mix of Super Eagle, built from two half mixes.
    {"half_mix_eq(a, half_mix_eq(a, b))", [](pixel a, pixel b, pixel, pixel) { return half_mix_eq(a, half_mix_eq(a, b)); },
     [](pixel a, pixel b, pixel, pixel) { return half_mix_eq_reference(a, half_mix_eq_reference(a, b)); },
     [](unsigned a, unsigned b, unsigned, unsigned) { return (3 * a + b) / 4; }, true},
};

// Builds the expected word channel by channel and holds both the library and the model to it, so
// an error common to the two packed forms still shows. The fixed seed makes a failing round
// repeatable.
TEST(SaiAverages, MatchPerChannelArithmetic) {
    std::mt19937 rng(45);
    // Channel extremes and low-bit patterns, where a carry would show.
    const pixel edges[] = {0x00000000, 0xFFFFFFFF, 0x00FFFFFF, 0xFF000000, 0x01010101, 0x03030303, 0x02FE01FF};
    // About one operand in four comes from the edge list, the others are random 32-bit words.
    const auto operand = [&] { return rng() % 4 == 0 ? edges[rng() % std::size(edges)] : pixel(rng()); };
    for (const average_case& average : averages) {
        for (int round = 0; round < 4000; ++round) {
            const pixel a = operand();
            // Random words are hardly ever equal, so every fifth round forces all four operands to
            // be the same. Without it the rule for a = b would go almost untested.
            const bool equal = round % 5 == 0;
            const pixel b = equal ? a : operand(), c = equal ? a : operand(), d = equal ? a : operand();
            pixel expected = 0;
            // Stops below bit 24, so the expected word has bits 24-31 clear whatever the operands
            // hold there.
            for (int shift = 0; shift < 24; shift += 8)
                expected |= average.channel((a >> shift) & 0xFF, (b >> shift) & 0xFF, (c >> shift) & 0xFF,
                                            (d >> shift) & 0xFF)
                            << shift;
            // Compares whole words: operands of the same colour that differ in bits 24-31 are
            // still mixed, and the result loses those bits.
            if (average.keeps_equal_operands && a == b) expected = a;
            ASSERT_EQ(average.library(a, b, c, d), expected)
                << average.name << std::hex << " of " << a << " " << b << " " << c << " " << d;
            ASSERT_EQ(average.reference(a, b, c, d), expected)
                << average.name << " (model)" << std::hex << " of " << a << " " << b << " " << c << " " << d;
        }
    }
}

// The vote is -1 when p and q both equal X, +1 when both equal Y and not X, and 0 otherwise. One
// match is not enough: X, Y, Z, Y scores 0.
TEST(SaiAverages, PairVote) {
    constexpr pixel X = 0x102030, Y = 0x405060, Z = 0x708090, X_flagged = X | 0x01000000;
    struct example {
        pixel X, Y, p, q;
        int score;
    };
    // The row X, X, X, X scores -1, which fixes that X is tried before Y. The rows with X_flagged
    // show that bits 24-31 count: X_flagged beside X is not a pair, and X_flagged twice is a vote
    // for Y when Y is X_flagged.
    const example examples[] = {
        {X, Y, X, X, -1}, {X, Y, Y, Y, +1}, {X, Y, X, Y, 0},          {X, Y, Y, X, 0},
        {X, Y, Z, Y, 0},  {X, Y, Z, Z, 0},  {X, X, X, X, -1},         {X, X, Z, Z, 0},
        {X, Y, X_flagged, X, 0},            {X_flagged, Y, X, X, 0},  {X, X_flagged, X_flagged, X_flagged, +1},
    };
    for (const example& e : examples) {
        EXPECT_EQ(pair_vote(e.X, e.Y, e.p, e.q), e.score) << std::hex << e.X << " " << e.Y << " " << e.p << " " << e.q;
        EXPECT_EQ(pair_vote_reference(e.X, e.Y, e.p, e.q), e.score) << "model";
    }
}

// --- Worked cases ----------------------------------------------------------

constexpr pixel X = 0xF1A051, Y = 0x103070;
// Per channel, rounded down: (F1 + 10) / 2 = 80, (A0 + 30) / 2 = 68, (51 + 70) / 2 = 60, all in
// hex.
constexpr pixel h = 0x806860;        // half_mix(X, Y), and quarter_mix(X, Y, Y, X)
// The first channel is (3 * 10 + 80) / 4 = 2C in hex. As h is itself half Y, this comes to about
// seven parts Y and one part X.
constexpr pixel Y_h = 0x2C3E6C;      // quarter_mix_3_1(Y, h)
constexpr pixel X_h = 0xD49254;      // quarter_mix_3_1(X, h)
// Any average of unequal words clears the top byte, so a cell that still reads P was copied or
// came from an average that keeps equal operands.
constexpr pixel P = 0x7F336699;      // a colour with bits 24-31 set
// Two words of one colour that differ only in bits 24-31, and that colour.
constexpr pixel X_flagged = 0x01103070, Y_flagged = 0x80103070, common = 0x103070;

using colouring = pixel (*)(std::ptrdiff_t x, std::ptrdiff_t y);

// A width x height image whose colouring runs on through the margin.
frame scene(std::ptrdiff_t width, std::ptrdiff_t height, colouring colour) {
    // Two margin columns and rows on every side, so filters that read neighbours of an edge pixel
    // find the pattern continued there.
    frame f(width, height, 2);
    f.fill(colour);
    return f;
}

frame uniform() { return scene(5, 4, [](std::ptrdiff_t, std::ptrdiff_t) { return P; }); }
frame lone_pixel() { return frame_from_rows({{P}}); }
// The 1 x 1 image P with X from the margin column right of it on.
frame lone_pixel_beside_x() {
    // The margin differs from the image here, so the expected blocks prove that the filters read
    // the margin column instead of repeating the edge pixel.
    return scene(1, 1, [](std::ptrdiff_t x, std::ptrdiff_t) { return x >= 1 ? X : P; });
}
// X on even squares, so the pixels (1, 1) and (2, 1) are X and Y.
frame checkerboard() {
    // The test against 0 also holds in the margin, where x + y can be negative: -1 % 2 is -1, so a
    // test against 1 would break the pattern there.
    return scene(6, 4, [](std::ptrdiff_t x, std::ptrdiff_t y) { return (x + y) % 2 == 0 ? X : Y; });
}
frame flagged_checkerboard() {
    // Both words have the same colour, so a filter that compared colours alone would see a flat
    // image.
    return scene(6, 4, [](std::ptrdiff_t x, std::ptrdiff_t y) { return (x + y) % 2 == 0 ? X_flagged : Y_flagged; });
}
// X on x + y = 5: the background pixel (2, 2) has the line at b2 and c1.
frame rising_line() {
    return scene(6, 6, [](std::ptrdiff_t x, std::ptrdiff_t y) { return x + y == 5 ? X : Y; });
}
// X on x = y: the line pixel (2, 2) has the line at c2.
frame falling_line() {
    return scene(6, 6, [](std::ptrdiff_t x, std::ptrdiff_t y) { return x == y ? X : Y; });
}
// Y in columns up to 2, X from column 3 on.
frame vertical_boundary() {
    // Pixel (2, 1) has the edge on its right and (3, 1) has it on its left. Probing both shows on
    // which side the filter blends.
    return scene(6, 4, [](std::ptrdiff_t x, std::ptrdiff_t) { return x <= 2 ? Y : X; });
}
frame flagged_vertical_boundary() {
    return scene(6, 4, [](std::ptrdiff_t x, std::ptrdiff_t) { return x <= 2 ? Y_flagged : X_flagged; });
}
// Y in rows up to 1, X from row 2 on.
frame horizontal_boundary() {
    return scene(5, 4, [](std::ptrdiff_t, std::ptrdiff_t y) { return y <= 1 ? Y : X; });
}

// Cells (0,0), (0,1), (1,0), (1,1) of the block of source pixel (x, y).
using block = std::array<pixel, 4>;

// The coordinates are those of the source pixel, not of the output, and must lie inside the image
// because block_at does not check them.
struct probe {
    std::ptrdiff_t x, y;
    block cells;
};

struct worked_case {
    const char* what;
    frame source;
    std::vector<probe> probes;
};

// The image is stored row by row and image_width is the output width, twice the source's. For
// source pixel (2, 1) of a 6-wide image the width is 12 and the cells are elements 28, 29, 40 and
// 41.
block block_at(const std::vector<pixel>& image, std::ptrdiff_t image_width, std::ptrdiff_t x, std::ptrdiff_t y) {
    const auto at = [&](std::ptrdiff_t column, std::ptrdiff_t row) {
        return image[std::size_t(row * image_width + column)];
    };
    return {at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1)};
}

// Checks the probed blocks both in the library's output and in the model's.
void expect_blocks(std::uint32_t id, std::vector<pixel> (*reference)(const frame&),
                   const std::vector<worked_case>& cases) {
    // The id and the model must belong to the same filter, since both outputs are held to the same
    // cells. EXPECT lets the remaining probes run after a mismatch, so one run shows all the wrong
    // blocks.
    for (const worked_case& c : cases) {
        const std::ptrdiff_t width = 2 * c.source.width();
        const std::vector<pixel> library = render(id, 2, c.source).pixels(), model = reference(c.source);
        for (const probe& p : c.probes) {
            EXPECT_EQ(block_at(library, width, p.x, p.y), p.cells) << c.what << " at " << p.x << ", " << p.y;
            EXPECT_EQ(block_at(model, width, p.x, p.y), p.cells) << c.what << " (model) at " << p.x << ", " << p.y;
        }
    }
}

// The first cell is the source pixel itself in all these cases, flags included, and the blends go
// to the right and lower cells. At the vertical boundary (2, 1) blends towards X while (3, 1)
// stays pure X. In the flagged scenes a blended cell reads common, because mixing clears bits
// 24-31.
TEST(TwoXSai, WorkedCases) {
    expect_blocks(5, two_x_sai_reference,
                  {
                      {"uniform", uniform(), {{0, 0, {P, P, P, P}}, {4, 3, {P, P, P, P}}}},
                      {"1x1, margin repeats it", lone_pixel(), {{0, 0, {P, P, P, P}}}},
                      {"1x1, margin X on the right", lone_pixel_beside_x(),
                       {{0, 0, {P, half_mix(P, X), P, half_mix(P, X)}}}},
                      {"checkerboard", checkerboard(), {{1, 1, {X, h, h, h}}, {2, 1, {Y, h, h, h}}}},
                      {"rising line, background", rising_line(), {{2, 2, {Y, h, h, X}}}},
                      {"falling line, on the line", falling_line(), {{2, 2, {X, h, h, X}}}},
                      {"vertical boundary", vertical_boundary(), {{2, 1, {Y, h, Y, h}}, {3, 1, {X, X, X, X}}}},
                      {"horizontal boundary", horizontal_boundary(), {{1, 1, {Y, Y, h, h}}, {1, 2, {X, X, X, X}}}},
                      {"bits 24-31, vertical boundary", flagged_vertical_boundary(),
                       {{2, 1, {Y_flagged, common, Y_flagged, common}},
                        {3, 1, {X_flagged, X_flagged, X_flagged, X_flagged}}}},
                      {"bits 24-31, checkerboard", flagged_checkerboard(),
                       {{1, 1, {X_flagged, common, common, common}}}},
                  });
}

// Unlike 2xSaI, the lower left cell can take the colour of the pixel below: on the checkerboard
// (1, 1) is X, (1, 2) is Y, and the block is X, h, Y, h. Next to the rising line three cells
// become pure X, where 2xSaI gives h, h, X.
TEST(Super2xSai, WorkedCases) {
    expect_blocks(6, super_2xsai_reference,
                  {
                      {"uniform", uniform(), {{0, 0, {P, P, P, P}}, {4, 3, {P, P, P, P}}}},
                      {"1x1, margin repeats it", lone_pixel(), {{0, 0, {P, P, P, P}}}},
                      {"1x1, margin X on the right", lone_pixel_beside_x(),
                       {{0, 0, {P, half_mix(P, X), P, half_mix(P, X)}}}},
                      {"checkerboard", checkerboard(), {{1, 1, {X, h, Y, h}}, {2, 1, {Y, h, X, h}}}},
                      {"rising line, background", rising_line(), {{2, 2, {Y, X, X, X}}}},
                      {"falling line, on the line", falling_line(), {{2, 2, {X, X, Y, X}}}},
                      {"vertical boundary", vertical_boundary(), {{2, 1, {Y, h, Y, h}}, {3, 1, {X, X, X, X}}}},
                      // Sharp, one destination row higher.
                      {"horizontal boundary", horizontal_boundary(), {{1, 1, {Y, Y, X, X}}, {1, 2, {X, X, X, X}}}},
                      {"bits 24-31, vertical boundary", flagged_vertical_boundary(),
                       {{2, 1, {Y_flagged, common, Y_flagged, common}},
                        {3, 1, {X_flagged, X_flagged, X_flagged, X_flagged}}}},
                      {"bits 24-31, checkerboard", flagged_checkerboard(),
                       {{1, 1, {X_flagged, common, Y_flagged, common}}}},
                  });
}

// Even the first cell may change here. At the vertical boundary it is Y_h, and beside the rising
// line it is h. The checkerboard is not blended: the block repeats the source square from (1, 1)
// to (2, 2), so flagged words come through whole, whereas the flagged vertical boundary is mixed
// down to common.
TEST(SuperEagle, WorkedCases) {
    const pixel P_X = half_mix(P, X);
    expect_blocks(7, super_eagle_reference,
                  {
                      {"uniform", uniform(), {{0, 0, {P, P, P, P}}, {4, 3, {P, P, P, P}}}},
                      {"1x1, margin repeats it", lone_pixel(), {{0, 0, {P, P, P, P}}}},
                      {"1x1, margin X on the right", lone_pixel_beside_x(),
                       {{0, 0,
                         {quarter_mix_3_1(P, P_X), quarter_mix_3_1(X, P_X), quarter_mix_3_1(P, P_X),
                          quarter_mix_3_1(X, P_X)}}}},
                      {"checkerboard", checkerboard(), {{1, 1, {X, Y, Y, X}}, {2, 1, {Y, X, X, Y}}}},
                      {"rising line, background", rising_line(), {{2, 2, {h, X, X, h}}}},
                      {"falling line, on the line", falling_line(), {{2, 2, {X, h, h, X}}}},
                      {"vertical boundary", vertical_boundary(),
                       {{2, 1, {Y_h, X_h, Y_h, X_h}}, {3, 1, {X, X, X, X}}}},
                      {"horizontal boundary", horizontal_boundary(),
                       {{1, 1, {Y_h, Y_h, X_h, X_h}}, {1, 2, {X, X, X, X}}}},
                      {"bits 24-31, vertical boundary", flagged_vertical_boundary(),
                       {{2, 1, {common, common, common, common}},
                        {3, 1, {X_flagged, X_flagged, X_flagged, X_flagged}}}},
                      {"bits 24-31, checkerboard", flagged_checkerboard(),
                       {{1, 1, {X_flagged, Y_flagged, Y_flagged, X_flagged}}}},
                  });
}

}  // namespace
}  // namespace mervalo::testing
