// HQ2x and HQ2xS: the derived rule tables against the documented ones,
// conformance to the plain models, and the worked cases that show the rules.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "hq/hq2x_rules.h"
#include "mervalo.h"
#include "reference/hq2x_reference.h"
#include "registry/filters.h"
#include "support/conformance.h"
#include "support/rule_printing.h"
#include "support/rows.h"

namespace mervalo::hq {

// Blends print as they read, for the failure messages.
std::ostream& operator<<(std::ostream& out, const hq2x_blend_rule& r) {
    // Indexed by the numeric value of kind, so the strings must stand in the order of
    // plain_blend's enumerators; a blend added there needs its name added here at the same place,
    // or the lookup goes wrong or past the end.
    static const char* const blends[] = {"C",         "mix_3_1",   "mix_2_1_1", "mix_5_2_1",
                                         "mix_3_2_3", "mix_6_1_1", "mix_14_1_1"};
    out << blends[int(r.kind)];
    // mix_3_1 has two operands and the centre copy none, so the unused fields of a rule are left
    // out rather than printed as if they mattered.
    if (r.kind == plain_blend::mix_3_1) out << "(" << name_of(r.a) << ", " << name_of(r.b) << ")";
    else if (r.kind != plain_blend::centre) out << "(" << name_of(r.a) << ", " << name_of(r.b) << ", " << name_of(r.c) << ")";
    return out;
}

}  // namespace mervalo::hq

namespace mervalo::testing {
namespace {

using namespace mervalo::hq;

constexpr std::uint32_t hq2x_id = id_named("HQ2x"), hq2xs_id = id_named("HQ2xS");

INSTANTIATE_TEST_SUITE_P(
    Hq2x, FilterConformance,
    ::testing::Values(filter_case{hq2x_id, hq2x_reference}, filter_case{hq2xs_id, hq2xs_reference}),
    case_name);

// Cells count in row order, 2 * row + column, the same order as the second index of the rule
// tables.
const char* cell_name(std::size_t cell) {
    static const char* const names[] = {"(0,0)", "(0,1)", "(1,0)", "(1,1)"};
    return names[cell];
}

TEST(Hq2xRules, Hq2xsCornerTableIsTheDocumentedOne) {
    // The position in this array is the rule number stored in hq2xs_corner_table, so the order of
    // the entries is part of the check. Entries 8 and 9 differ only in which side gets weight 2
    // and which weight 1, so they are not interchangeable.
    const hq2x_rule numbered[] = {
        {},
        always(mix(plain_blend::mix_2_1_1, C, W, N)),
        always(mix(plain_blend::mix_3_1, C, NW)),
        always(mix(plain_blend::mix_3_1, C, W)),
        always(mix(plain_blend::mix_3_1, C, N)),
        always(mix(plain_blend::mix_6_1_1, C, W, N)),
        always(mix(plain_blend::mix_3_2_3, W, C, N)),
        always(mix(plain_blend::mix_14_1_1, C, W, N)),
        always(mix(plain_blend::mix_5_2_1, C, W, N)),
        always(mix(plain_blend::mix_5_2_1, C, N, W)),
    };
    // Only cell (0,0) is looked up here, since the documented table describes that corner; the
    // next test ties all four cells to HQ2x's rules.
    for (std::size_t p = 0; p < 256; ++p)
        EXPECT_EQ(canonical(hq2xs_rules[p][0]), canonical(numbered[hq2xs_corner_table[p]])) << "pattern " << p;
}

// HQ2xS turns the corner rule where HQ2x mirrors it, so agreeing in every
// cell also shows that the rule set is symmetric under both.
TEST(Hq2xRules, Hq2xsIsHq2xWithEveryTestAnsweredSimilar) {
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t cell = 0; cell < 4; ++cell) {
            EXPECT_FALSE(hq2xs_rules[p][cell].tested());
            EXPECT_EQ(canonical(hq2xs_rules[p][cell]), canonical(untested(hq2x_rules[p][cell])))
                << "pattern " << p << " cell " << cell_name(cell);
        }
}

TEST(Hq2xRules, Hq2xRulesAreTheSameUnderQuarterTurns) {
    // The same corner rule is placed in the cells by quarter turns instead of mirrors. A turn
    // exchanges the roles of the two sides at a corner where a mirror keeps them, so the tables
    // agree only if the rule treats both sides alike.
    constexpr hq2x_rule_table turned = derived_table(hq2x_cells{{{hq2x_corner_rule, turns_2x[0]},
                                                                 {hq2x_corner_rule, turns_2x[1]},
                                                                 {hq2x_corner_rule, turns_2x[2]},
                                                                 {hq2x_corner_rule, turns_2x[3]}}});
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t cell = 0; cell < 4; ++cell)
            EXPECT_EQ(canonical(turned[p][cell]), canonical(hq2x_rules[p][cell]))
                << "pattern " << p << " cell " << cell_name(cell);
}

// A two-way test compares two neighbours that both differ from the centre;
// a test whose names were not exchanged with the rest of its rule would not.
TEST(Hq2xRules, TestedNeighboursBothDifferFromTheCentre) {
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t cell = 0; cell < 4; ++cell) {
            const hq2x_rule& rule = hq2x_rules[p][cell];
            if (!rule.tested()) continue;
            // The tested neighbours serve as bit numbers in the pattern, where a set bit means
            // that neighbour differs from C. Pattern 0x0A has bits 1 and 3 set, N and W, so a rule
            // comparing those two passes there.
            const bool first = (p >> rule.first) & 1, second = (p >> rule.second) & 1;
            EXPECT_TRUE(first && second) << "pattern " << p << " cell " << cell_name(cell);
        }
}

constexpr pixel white = 0xFFFFFF, black = 0x000000, red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00;

TEST(Hq2x, WholeImages) {
    struct example {
        const char* what;
        rows source, expected;
    };
    // Black with two white sides under mix_14_1_1 gives (14 * 0 + 255 + 255) / 16 = 31, or 0x1F
    // per channel. W is a colour in this test and hides the neighbour of that name.
    const pixel dark = 0x1F1F1F, W = white, K = black;
    // The uniform case also shows that HQ2x computes the cells of pattern 0 as blends: copies of C
    // would have kept 0xFF in bits 24-31.
    const example examples[] = {
        {"uniform, bits 24-31 cleared", uniform_rows(4, 3, 0xFF336699), uniform_rows(8, 6, 0x00336699)},
        {"single dark pixel", {{W, W, W}, {W, K, W}, {W, W, W}},
         {{W, W, W, W, W, W}, {W, W, W, W, W, W}, {W, W, dark, dark, W, W},
          {W, W, dark, dark, W, W}, {W, W, W, W, W, W}, {W, W, W, W, W, W}}},
        {"height 2: the first row sees the second below it", {{K, W}, {W, W}},
         {{K, K, W, W}, {K, dark, W, W}, {W, W, W, W}, {W, W, W, W}}},
        {"width 1", {{red}, {blue}, {red}},
         {{red, red}, {red, red}, {blue, blue}, {blue, blue}, {red, red}, {red, red}}},
    };
    for (const example& e : examples)
        for (const std::uint32_t id : {hq2x_id, hq2xs_id})
            EXPECT_EQ(rendered(id, 2, frame_from_rows(e.source)), e.expected) << e.what << ", filter " << id;
}

TEST(Hq2x, Blocks) {
    // x and y name a source pixel, and block holds the 2 x 2 output cells it produces.
    struct example {
        const char* what;
        std::uint32_t id;
        frame source;
        std::ptrdiff_t x, y;
        rows block;
    };
    const pixel flagged_black = 0xFF000000;
    const auto centre_of_3x3 = [](std::map<std::pair<int, int>, pixel> around) {
        return painted(3, 3, black, around);
    };
    // N is at (1,0) and W at (0,1), keys being column first. Cell (0,0) becomes mix_2_1_1(C, W, N)
    // = (2 * 0 + 255 + 255) / 4 = 127, or 0x7F; cell (0,1) blends C with a black NE and stays 0.
    const frame north_west_white = centre_of_3x3({{{1, 0}, white}, {{0, 1}, white}});
    // One white pixel above a black column; the margin beside the row below it varies.
    const frame plain_margin = painted(1, 3, black, {{{0, 0}, white}});
    // For the lower pixels of this column, the white margin pixel is the W of row 1. Together with
    // the white N it makes cell (0,0) blend to 0x7F, while N alone, as in plain_margin, leaves the
    // whole block black.
    const frame white_left = painted(1, 3, black, {{{0, 0}, white}, {{-1, 1}, white}});
    const frame white_right = painted(1, 3, black, {{{0, 0}, white}, {{1, 1}, white}});
    // In the gate cases N enters the top cells at a quarter while it counts as similar, 8 / 4 = 2,
    // and drops out once it counts as different. In the threshold case 0x020000 is a quarter of
    // N's 0x080000; a blend with NE, 0x080010, would have left blue in the result.
    const example examples[] = {
        {"N and W white, similar to each other", hq2x_id, north_west_white, 1, 1, {{0x7F7F7F, 0}, {0, 0}}},
        {"N and W white: pattern 0x0A", hq2xs_id, north_west_white, 1, 1, {{0x7F7F7F, 0}, {0, 0}}},
        {"only C cells keep bits 24-31", hq2x_id,
         frame_from_rows({{green, red}, {blue, flagged_black}}), 1, 1, {{flagged_black, 0}, {0, 0}}},
        {"range gate: spread 16 counts nothing as different", hq2xs_id,
         centre_of_3x3({{{1, 0}, 0x000008}}), 1, 1, {{0x000002, 0x000002}, {0, 0}}},
        {"range gate: spread 24 counts N as different", hq2xs_id,
         centre_of_3x3({{{1, 0}, 0x080000}}), 1, 1, {{0, 0}, {0, 0}}},
        {"a distance equal to the threshold is similar", hq2xs_id,
         centre_of_3x3({{{1, 0}, 0x080000}, {{2, 0}, 0x080010}, {{0, 1}, 0x000010}}), 1, 1, {{0, 0x020000}, {0, 0}}},
        {"margin column -1 counts", hq2xs_id, white_left, 0, 1, {{0x7F7F7F, 0}, {0, 0}}},
        {"margin column width counts", hq2xs_id, white_right, 0, 1, {{0, 0x7F7F7F}, {0, 0}}},
        {"no margin", hq2xs_id, plain_margin, 0, 1, {{0, 0}, {0, 0}}},
        {"HQ2x reads no margin", hq2x_id, white_left, 0, 1, {{0, 0}, {0, 0}}},
        {"HQ2x reads no margin", hq2x_id, white_right, 0, 1, {{0, 0}, {0, 0}}},
    };
    for (const example& e : examples) {
        const rows out = rendered(e.id, 2, e.source);
        // The block of source pixel (x, y) starts at output column 2x and row 2y.
        const auto x = std::size_t(2 * e.x), y = std::size_t(2 * e.y);
        EXPECT_EQ((rows{{out[y][x], out[y][x + 1]}, {out[y + 1][x], out[y + 1][x + 1]}}), e.block)
            << e.what << ", filter " << e.id;
    }
}

TEST(Hq2x, OnlyCopiesOfTheCentreKeepBits24To31) {
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        frame source(7, 5, 2);
        fill_random(source, content::flag_bits, rng);
        for (const std::uint32_t id : {hq2x_id, hq2xs_id}) {
            const rows out = rendered(id, 2, source);
            for (std::ptrdiff_t y = 0; y < 10; ++y)
                for (std::ptrdiff_t x = 0; x < 14; ++x) {
                    const pixel p = out[std::size_t(y)][std::size_t(x)];
                    // Halving the output position finds the source pixel it came from. The whole
                    // word is compared, so a blend that merely has C's colour does not pass with
                    // bits 24-31 set; HQ2xS gets no exemption, even for its copies.
                    const bool copy = id == hq2x_id && p == source.at(x / 2, y / 2);
                    ASSERT_TRUE(p >> 24 == 0 || copy) << "filter " << id << std::hex << " " << p;
                }
        }
    }
}

// Pitches that are not whole pixels lie outside the contract; HQ2x rounds
// them down.
TEST(Hq2x, RoundsPitchesDownToWholePixels) {
    std::mt19937 rng(12);
    frame source(5, 4, 0);
    fill_random(source, content::few_colours, rng);
    canvas expected(10, 8), actual(10, 8);
    render_hq2x(source.origin(), source.pitch(), expected.origin(), expected.pitch(), 5, 4);
    // The extra 3 and 2 bytes are less than one four-byte pixel, so rounding down restores the
    // pitches of the first call. Used as given, they would shift each further row by that many
    // bytes.
    render_hq2x(source.origin(), source.pitch() + 3, actual.origin(), actual.pitch() + 2, 5, 4);
    EXPECT_EQ(actual.pixels(), expected.pixels());
}

// Below the minimum height: the one row stands in for the rows above and
// below it, and nothing beyond the row (and HQ2xS's margin) is read.
TEST(Hq2x, SingleRowUsesItselfAboveAndBelow) {
    std::mt19937 rng(13);
    struct filter {
        std::uint32_t id;
        std::ptrdiff_t margin;
        std::vector<pixel> (*reference)(const frame&);
    };
    for (const filter f : {filter{hq2x_id, 0, hq2x_reference}, filter{hq2xs_id, 1, hq2xs_reference}}) {
        for (const std::ptrdiff_t width : {1, 2, 5}) {
            // Spans are half open: for HQ2xS at width 5 the readable columns are -1 to 5, for HQ2x
            // 0 to 4.
            const std::vector<row_span> reads = {{0, -f.margin, width + f.margin}};
            const std::vector<row_span> writes = block_spans(2 * width, 2);
            for (const anchor layout : guarded_layouts(reads)) {
                frame model(width, 1, 2);
                fill_random(model, content::few_colours, rng);
                guarded_image source(reads, layout);
                // The reference works on model and the filter on source, so both must hold the
                // same pixels, margin columns included. The copy has to come before the source is
                // made read-only.
                for (std::ptrdiff_t x = -f.margin; x < width + f.margin; ++x) source.at(x, 0) = model.at(x, 0);
                source.make_read_only();
                guarded_image target(writes, guarded_layouts(writes).front());
                mervalo_render(f.id, target.origin(), target.pitch(), source.origin(), source.pitch(),
                               std::uint32_t(width), 1);
                // The pixels are gathered span by span, so the order of writes must be the order
                // in which the reference returns its pixels.
                std::vector<pixel> actual;
                for (const row_span& span : writes)
                    for (std::ptrdiff_t x = span.first; x < span.end; ++x) actual.push_back(target.at(x, span.row));
                EXPECT_EQ(actual, f.reference(model)) << "filter " << f.id << ", width " << width;
            }
        }
    }
}

}  // namespace
}  // namespace mervalo::testing
