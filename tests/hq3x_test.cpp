// HQ3x and HQ3xS: the derived rule tables against the documented ones,
// conformance to the plain models, and the worked cases that show the rules.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "hq/hq3x_rules.h"
#include "mervalo.h"
#include "reference/hq3x_reference.h"
#include "support/conformance.h"
#include "support/rule_printing.h"
#include "support/rows.h"

namespace mervalo::hq {

// Blends print as they read, for the failure messages.
std::ostream& operator<<(std::ostream& out, const hq3x_blend_rule& r) {
    static const char* const blends[] = {"C", "mix_3_1_eq", "mix_7_1_eq", "mix_1_1_eq", "mix_2_1_1_eq", "mix_2_7_7_eq"};
    out << blends[int(r.kind)];
    if (r.kind == shortcut_blend::mix_2_1_1_eq || r.kind == shortcut_blend::mix_2_7_7_eq)
        out << "(" << name_of(r.a) << ", " << name_of(r.b) << ", " << name_of(r.c) << ")";
    else if (r.kind != shortcut_blend::centre) out << "(" << name_of(r.a) << ", " << name_of(r.b) << ")";
    return out;
}

}  // namespace mervalo::hq

namespace mervalo::testing {
namespace {

using namespace mervalo::hq;

constexpr std::uint32_t hq3x_id = id_named("HQ3x"), hq3xs_id = id_named("HQ3xS");

INSTANTIATE_TEST_SUITE_P(
    Hq3x, FilterConformance,
    ::testing::Values(filter_case{hq3x_id, hq3x_reference}, filter_case{hq3xs_id, hq3xs_reference}),
    case_name);

// Cells in row order.
constexpr std::size_t corner_00 = 0, edge_01 = 1, corner_02 = 2, corner_20 = 6, corner_22 = 8;

const char* cell_name(std::size_t cell) {
    static const char* const names[] = {"(0,0)", "(0,1)", "(0,2)", "(1,0)", "(1,1)",
                                        "(1,2)", "(2,0)", "(2,1)", "(2,2)"};
    return names[cell];
}

// --- The rule tables ---------------------------------------------------------

TEST(Hq3xRules, Hq3xsTablesAreTheDocumentedOnes) {
    const hq3x_rule corner_rules[] = {
        {},
        always(mix(shortcut_blend::mix_2_1_1_eq, C, W, N)),
        always(mix(shortcut_blend::mix_3_1_eq, C, NW)),
        always(mix(shortcut_blend::mix_3_1_eq, C, W)),
        always(mix(shortcut_blend::mix_3_1_eq, C, N)),
        always(mix(shortcut_blend::mix_2_7_7_eq, C, W, N)),
        always(mix(shortcut_blend::mix_1_1_eq, W, N)),
    };
    const hq3x_rule edge_rules[] = {
        {},
        always(mix(shortcut_blend::mix_3_1_eq, C, N)),
        always(hq3x_blend_rule{}),
        always(mix(shortcut_blend::mix_7_1_eq, C, N)),
        always(mix(shortcut_blend::mix_3_1_eq, N, C)),
    };
    for (std::size_t p = 0; p < 256; ++p) {
        EXPECT_EQ(hq3xs_rules[p][corner_00], corner_rules[hq3xs_corner_table[p]]) << "pattern " << p;
        EXPECT_EQ(hq3xs_rules[p][edge_01], edge_rules[hq3xs_edge_table[p]]) << "pattern " << p;
    }
}

// HQ3xS turns the base rules where HQ3x mirrors them: in the two base cells
// the rules agree exactly, operand order included; in the others up to the
// order of operands of equal weight.
TEST(Hq3xRules, Hq3xsIsHq3xWithEveryTestAnsweredSimilar) {
    for (std::size_t p = 0; p < 256; ++p) {
        for (const std::size_t cell : {corner_00, edge_01})
            EXPECT_EQ(hq3xs_rules[p][cell], untested(hq3x_rules[p][cell])) << "pattern " << p << ", cell " << cell_name(cell);
        for (std::size_t cell = 0; cell < 9; ++cell) {
            EXPECT_FALSE(hq3xs_rules[p][cell].tested());
            EXPECT_EQ(canonical(hq3xs_rules[p][cell]), canonical(untested(hq3x_rules[p][cell])))
                << "pattern " << p << ", cell " << cell_name(cell);
        }
    }
}

// The HQ3x rule set is unchanged by its turns as well as by its mirrors: the
// table derived by turns, tests included, is the one derived by mirrors.
TEST(Hq3xRules, Hq3xRulesAreSymmetricUnderQuarterTurns) {
    const hq3x_cells turned{{
        {hq3x_corner_rule, turns_3x[0]},
        {hq3x_edge_rule, turns_3x[1]},
        {hq3x_corner_rule, turns_3x[2]},
        {hq3x_edge_rule, turns_3x[3]},
        {hq3x_centre_rule, turns_3x[4]},
        {hq3x_edge_rule, turns_3x[5]},
        {hq3x_corner_rule, turns_3x[6]},
        {hq3x_edge_rule, turns_3x[7]},
        {hq3x_corner_rule, turns_3x[8]},
    }};
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t cell = 0; cell < 9; ++cell)
            EXPECT_EQ(canonical(derived_rule(turned[cell], std::uint8_t(p))), canonical(hq3x_rules[p][cell]))
                << "pattern " << p << ", cell " << cell_name(cell);
}

// HQ3xS's corner rules name their two side operands in clockwise order
// around the corner, in every corner.
TEST(Hq3xRules, Hq3xsSideOperandsGoClockwise) {
    const std::pair<std::size_t, std::pair<neighbour, neighbour>> corners[] = {
        {corner_00, {W, N}}, {corner_02, {N, E}}, {corner_22, {E, S}}, {corner_20, {S, W}}};
    for (std::size_t p = 0; p < 256; ++p)
        for (const auto& [cell, sides] : corners) {
            const hq3x_blend_rule r = hq3xs_rules[p][cell].similar;
            const bool two_sides = r.kind == shortcut_blend::mix_1_1_eq || r.kind == shortcut_blend::mix_2_1_1_eq ||
                                   r.kind == shortcut_blend::mix_2_7_7_eq;
            if (!two_sides) continue;
            const auto operands = r.kind == shortcut_blend::mix_1_1_eq ? std::pair(r.a, r.b) : std::pair(r.b, r.c);
            EXPECT_EQ(operands, sides) << "pattern " << p << ", cell " << cell_name(cell);
        }
}

// --- Worked cases --------------------------------------------------------------

// Every source pixel as a 3 x 3 block of copies.
rows copied(const rows& source) {
    rows result;
    for (const auto& row : source) {
        std::vector<pixel> wide;
        for (const pixel p : row) wide.insert(wide.end(), 3, p);
        result.insert(result.end(), 3, wide);
    }
    return result;
}

constexpr pixel white = 0xFFFFFF, black = 0x000000, yellow = 0xFFFF00;

TEST(Hq3x, WholeImages) {
    struct example {
        const char* what;
        rows source, expected;
    };
    const pixel W = white, K = black, grey = 0x404040, near = 0x444444, g41 = 0x414141, g43 = 0x434343;
    const pixel t = 0x7F7F7F;
    const example examples[] = {
        {"uniform, bits 24-31 kept", uniform_rows(4, 3, 0xFF336699), uniform_rows(12, 9, 0xFF336699)},
        {"1 x 1", {{0xAB123456}}, uniform_rows(3, 3, 0xAB123456)},
        {"single black pixel in white", {{W, W, W}, {W, K, W}, {W, W, W}},
         {{W, W, W, W, W, W, W, W, W},
          {W, W, W, W, W, W, W, W, W},
          {W, W, W, W, W, W, W, W, W},
          {W, W, W, t, K, t, W, W, W},
          {W, W, W, K, K, K, W, W, W},
          {W, W, W, t, K, t, W, W, W},
          {W, W, W, W, W, W, W, W, W},
          {W, W, W, W, W, W, W, W, W},
          {W, W, W, W, W, W, W, W, W}}},
        {"black middle row: the first and last rows see only themselves", {{W, W, W}, {K, K, K}, {W, W, W}},
         copied({{W, W, W}, {K, K, K}, {W, W, W}})},
        {"height 2: each row sees only itself", {{W, K}, {K, W}}, copied({{W, K}, {K, W}})},
        {"width 2: straight stripes stay sharp", {{W, K}, {W, K}, {W, K}}, copied({{W, K}, {W, K}, {W, K}})},
        {"width 1: the column stands in for both sides", {{grey}, {near}, {grey}},
         {{grey, grey, grey}, {grey, grey, grey}, {grey, grey, grey},
          {g43, g43, g43}, {near, near, near}, {g43, g43, g43},
          {grey, grey, grey}, {grey, grey, grey}, {grey, grey, grey}}},
        {"height 1: the row stands in for the rows above and below", {{grey, near, grey}},
         rows(3, std::vector<pixel>{grey, grey, g41, g43, near, g43, g41, grey, grey})},
    };
    for (const example& e : examples)
        for (const std::uint32_t id : {hq3x_id, hq3xs_id})
            EXPECT_EQ(rendered(id, 3, frame_from_rows(e.source)), e.expected) << e.what << ", filter " << id;
}

// A 3 x 3 image of `background`, margin included, with the listed pixels
// painted; the block of its centre pixel.
rows centre_block(std::uint32_t id, pixel background, const std::map<std::pair<int, int>, pixel>& pixels) {
    const rows out = rendered(id, 3, painted(3, 3, background, pixels));
    rows block;
    for (std::size_t r = 3; r < 6; ++r) block.emplace_back(out[r].begin() + 3, out[r].begin() + 6);
    return block;
}

// Positions in the 3 x 3 image around its centre (1, 1).
const std::pair<int, int> at_N{1, 0}, at_NE{2, 0}, at_W{0, 1}, at_C{1, 1}, at_S{1, 2};

TEST(Hq3x, Blocks) {
    struct example {
        const char* what;
        std::uint32_t id;
        pixel background;
        std::map<std::pair<int, int>, pixel> pixels;
        rows block;
    };
    const pixel flag = 0x7F000000, flagged_black = flag | black;
    const pixel colour = 0x112233, flagged_colour = 0xFF000000 | colour;
    const rows n_and_w_white{{0xDFDFDF, 0x1F1F1F, 0}, {0x1F1F1F, 0, 0}, {0, 0, 0}};
    const example examples[] = {
        // Pattern 0x0A under both tests; W and N do not differ from each other.
        {"N and W white", hq3x_id, black, {{at_N, white}, {at_W, white}}, n_and_w_white},
        {"N and W white", hq3xs_id, black, {{at_N, white}, {at_W, white}}, n_and_w_white},
        // The same pattern with W and N differing from each other: HQ3x's
        // tests choose the other rule, HQ3xS has none.
        {"N white, W yellow", hq3x_id, black, {{at_N, white}, {at_W, yellow}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"N white, W yellow", hq3xs_id, black, {{at_N, white}, {at_W, yellow}},
         {{0xDFDF6F, 0x1F1F1F, 0}, {0x1F1F00, 0, 0}, {0, 0, 0}}},
        // Bits 24-31: shortcut blends whose operands are equal words and
        // copies of C keep them, computed blends clear them.
        {"bits 24-31: shortcut where NE and S equal C", hq3x_id, black,
         {{at_C, flagged_black}, {at_N, white}, {at_W, white}, {at_NE, flagged_black}, {at_S, flagged_black}},
         {{0xDFDFDF, 0x1F1F1F, flagged_black}, {0x1F1F1F, flagged_black, 0}, {0, flagged_black, 0}}},
        {"bits 24-31: shortcut where NE and S equal C", hq3xs_id, black,
         {{at_C, flagged_black}, {at_N, white}, {at_W, white}, {at_NE, flagged_black}, {at_S, flagged_black}},
         {{0xDFDFDF, 0x1F1F1F, flagged_black}, {0x1F1F1F, flagged_black, 0}, {0, flagged_black, 0}}},
        {"bits 24-31: copies of C keep them", hq3x_id, black,
         {{at_C, flagged_black}, {at_N, white}, {at_W, yellow}},
         {{0, flagged_black, 0}, {flagged_black, flagged_black, 0}, {0, 0, 0}}},
        {"bits 24-31: HQ3xS blends where HQ3x copies", hq3xs_id, black,
         {{at_C, flagged_black}, {at_N, white}, {at_W, yellow}},
         {{0xDFDF6F, 0x1F1F1F, 0}, {0x1F1F00, flagged_black, 0}, {0, 0, 0}}},
        {"bits 24-31: same colour, other bits 24-31, no shortcut", hq3x_id, colour, {{at_C, flagged_colour}},
         {{colour, colour, colour}, {colour, flagged_colour, colour}, {colour, colour, colour}}},
        {"bits 24-31: same colour, other bits 24-31, no shortcut", hq3xs_id, colour, {{at_C, flagged_colour}},
         {{colour, colour, colour}, {colour, flagged_colour, colour}, {colour, colour, colour}}},
    };
    for (const example& e : examples)
        EXPECT_EQ(centre_block(e.id, e.background, e.pixels), e.block) << e.what << ", filter " << e.id;
}

}  // namespace
}  // namespace mervalo::testing
