// The cell rules of HQ3x and HQ3xS. Two rules are written once: that of the
// top-left corner cell (0,0) and that of the top edge cell (0,1), by the bits
// of NW, N and W and the pattern lists. Every other cell sees the
// neighbourhood through an exchange and takes the base rule of the exchanged
// pattern with all of its names exchanged at once, the names of a test
// included. HQ3x reaches the other cells by mirrors, HQ3xS by quarter turns;
// HQ3xS uses the same two base rules with every test of two neighbours
// answered "similar".
//
// The rules become 256 block writers per filter at compile time, one per
// pattern, each with its nine cells (and the tests they need) built in, so a
// pixel costs one table dispatch on its pattern.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "hq/neighbours.h"
#include "hq/rules.h"
#include "pixel/blend.h"
#include "pixel/similarity.h"

namespace mervalo::hq::three_by_three {

// `centre` copies C unchanged; the others are the shortcut blends of that name.
enum class blend : std::uint8_t { centre, mix_3_1_eq, mix_7_1_eq, mix_1_1_eq, mix_2_1_1_eq, mix_2_7_7_eq };

constexpr equal_operands equal_weights(blend kind) {
    switch (kind) {
        case blend::mix_1_1_eq: return equal_operands::a_b;
        case blend::mix_2_1_1_eq:
        case blend::mix_2_7_7_eq: return equal_operands::b_c;
        case blend::centre:
        case blend::mix_3_1_eq:
        case blend::mix_7_1_eq: break;
    }
    return equal_operands::none;
}

using blend_rule = basic_blend_rule<blend>;
using cell_rule = basic_cell_rule<blend>;
constexpr blend_rule copy_centre{};

namespace lists {

using listed_rule = basic_listed_rule<blend>;

// Corner cell (0,0).
// NW and W different, N similar; NW and N different, W similar.
inline constexpr std::uint8_t north_similar_tested[] = {73, 77, 105, 109, 125};
inline constexpr std::uint8_t west_similar_tested[] = {19, 23, 51, 55, 119};

// NW similar, N and W different.
inline constexpr std::uint8_t nw_similar_plain[] = {30, 62, 106, 110, 126, 190, 222, 238, 250, 254};
inline constexpr std::uint8_t nw_similar_2_7_7[] = {10, 138};
inline constexpr std::uint8_t nw_similar_centre[] = {26, 74};
inline constexpr std::uint8_t nw_similar_1_1[] = {14, 42, 142, 170};
inline constexpr std::uint8_t nw_similar_2_1_1[] = {46,  58,  78,  90,  94,  122, 154,
                                                    158, 174, 186, 202, 206, 218, 234};

// NW, N and W all different.
inline constexpr std::uint8_t all_different_1_1[] = {15, 43, 143, 171, 187, 207};
inline constexpr std::uint8_t all_different_2_1_1[] = {47, 63, 111, 127, 175, 191, 239, 255};
inline constexpr std::uint8_t all_different_2_7_7[] = {11,  27,  31,  59,  75,  79,  91,  95,  107,
                                                       123, 139, 155, 159, 203, 219, 223, 235, 251};

inline constexpr listed_rule nw_similar[] = {
    {nw_similar_plain, always(mix(blend::mix_3_1_eq, C, NW))},
    {nw_similar_2_7_7, if_differ(W, N, mix(blend::mix_3_1_eq, C, NW), mix(blend::mix_2_7_7_eq, C, W, N))},
    {nw_similar_centre, if_differ(W, N, copy_centre, mix(blend::mix_2_7_7_eq, C, W, N))},
    {nw_similar_1_1, if_differ(W, N, mix(blend::mix_3_1_eq, C, NW), mix(blend::mix_1_1_eq, W, N))},
    {nw_similar_2_1_1, if_differ(W, N, mix(blend::mix_3_1_eq, C, NW), mix(blend::mix_2_1_1_eq, C, W, N))},
};

inline constexpr listed_rule all_different[] = {
    {all_different_1_1, if_differ(W, N, copy_centre, mix(blend::mix_1_1_eq, W, N))},
    {all_different_2_1_1, if_differ(W, N, copy_centre, mix(blend::mix_2_1_1_eq, C, W, N))},
    {all_different_2_7_7, if_differ(W, N, copy_centre, mix(blend::mix_2_7_7_eq, C, W, N))},
};

static_assert(lists_partition(nw_similar, 1 | 2 | 8, 2 | 8, true));
static_assert(lists_partition(all_different, 1 | 2 | 8, 1 | 2 | 8, true));

// Edge cell (0,1), N different; the other 72 such patterns copy C.
inline constexpr std::uint8_t west_tested_7_1[] = {10,  11,  27,  59,  74,  75,  79,  91,  107,
                                                   123, 127, 138, 139, 155, 203, 219, 235, 251};
inline constexpr std::uint8_t west_tested_north_3_1[] = {14, 15, 142, 143, 207};
inline constexpr std::uint8_t west_tested_3_1[] = {42, 43, 170, 171, 187};
inline constexpr std::uint8_t east_tested_7_1[] = {18, 22,  30,  50,  54,  62,  82,  86,  87,
                                                   94, 118, 126, 158, 214, 222, 223, 246, 254};
inline constexpr std::uint8_t east_tested_north_3_1[] = {19, 23, 51, 55, 119};
inline constexpr std::uint8_t east_tested_3_1[] = {146, 150, 178, 182, 190};

inline constexpr listed_rule north_different[] = {
    {west_tested_7_1, if_differ(W, N, copy_centre, mix(blend::mix_7_1_eq, C, N))},
    {west_tested_north_3_1, if_differ(W, N, copy_centre, mix(blend::mix_3_1_eq, N, C))},
    {west_tested_3_1, if_differ(W, N, copy_centre, mix(blend::mix_3_1_eq, C, N))},
    {east_tested_7_1, if_differ(N, E, copy_centre, mix(blend::mix_7_1_eq, C, N))},
    {east_tested_north_3_1, if_differ(N, E, copy_centre, mix(blend::mix_3_1_eq, N, C))},
    {east_tested_3_1, if_differ(N, E, copy_centre, mix(blend::mix_3_1_eq, C, N))},
};

static_assert(lists_partition(north_different, 2, 2, false));

}  // namespace lists

// HQ3x's rule of cell (0,0).
constexpr cell_rule corner_rule(std::uint8_t pattern) {
    using namespace lists;
    const bool nw = pattern & 1, n = pattern & 2, w = pattern & 8;
    if (!n && !w) return always(mix(blend::mix_2_1_1_eq, C, W, N));
    if (!nw && n != w) return always(mix(blend::mix_3_1_eq, C, NW));
    if (!n) {
        return listed(north_similar_tested, pattern)
                   ? if_differ(S, W, mix(blend::mix_3_1_eq, C, N), mix(blend::mix_2_1_1_eq, C, W, N))
                   : always(mix(blend::mix_3_1_eq, C, N));
    }
    if (!w) {
        return listed(west_similar_tested, pattern)
                   ? if_differ(N, E, mix(blend::mix_3_1_eq, C, W), mix(blend::mix_2_1_1_eq, C, W, N))
                   : always(mix(blend::mix_3_1_eq, C, W));
    }
    return by_list(nw ? std::span<const listed_rule>(all_different) : std::span<const listed_rule>(nw_similar),
                   pattern, always(copy_centre));
}

// HQ3x's rule of cell (0,1).
constexpr cell_rule edge_rule(std::uint8_t pattern) {
    if (!(pattern & 2)) return always(mix(blend::mix_3_1_eq, C, N));
    return by_list(lists::north_different, pattern, always(copy_centre));
}

// The centre cell, C for every pattern.
constexpr cell_rule centre_rule(std::uint8_t) { return always(copy_centre); }

constexpr cell_rule corner_rule_untested(std::uint8_t pattern) { return untested(corner_rule(pattern)); }
constexpr cell_rule edge_rule_untested(std::uint8_t pattern) { return untested(edge_rule(pattern)); }

using base_rule = cell_rule (*)(std::uint8_t);

// Where a cell takes its rule from: a base rule seen through an exchange.
struct cell_source {
    base_rule base;
    exchange view;
};

// The nine cells in row order, (0,0) (0,1) (0,2) (1,0) ... (2,2).
inline constexpr int cells = 9;
using block_rules = std::array<cell_rule, cells>;
using rule_table = std::array<block_rules, 256>;
using cell_sources = std::array<cell_source, cells>;

inline constexpr exchange three_quarter_turn = then(half_turn, quarter_turn);

// HQ3x mirrors the two base cells onto the others.
inline constexpr cell_sources hq3x_cells{{
    {corner_rule, identity},
    {edge_rule, identity},
    {corner_rule, mirror_left_right},
    {edge_rule, mirror_falling_diagonal},
    {centre_rule, identity},
    {edge_rule, mirror_rising_diagonal},
    {corner_rule, mirror_top_bottom},
    {edge_rule, mirror_top_bottom},
    {corner_rule, half_turn},
}};

// HQ3xS turns them clockwise: (0,2) and (1,2) once, (2,2) and (2,1) twice,
// (2,0) and (1,0) three times.
inline constexpr cell_sources hq3xs_cells{{
    {corner_rule_untested, identity},
    {edge_rule_untested, identity},
    {corner_rule_untested, quarter_turn},
    {edge_rule_untested, three_quarter_turn},
    {centre_rule, identity},
    {edge_rule_untested, quarter_turn},
    {corner_rule_untested, three_quarter_turn},
    {edge_rule_untested, half_turn},
    {corner_rule_untested, half_turn},
}};

constexpr cell_rule derived_rule(const cell_source& cell, std::uint8_t pattern) {
    return hq::derived_rule(cell.base, pattern, cell.view);
}

constexpr rule_table derived_table(const cell_sources& sources) {
    rule_table table{};
    for (int p = 0; p < 256; ++p)
        for (int cell = 0; cell < cells; ++cell)
            table[std::size_t(p)][std::size_t(cell)] = derived_rule(sources[std::size_t(cell)], std::uint8_t(p));
    return table;
}

inline constexpr rule_table hq3x_rules = derived_table(hq3x_cells);
inline constexpr rule_table hq3xs_rules = derived_table(hq3xs_cells);

// HQ3x, pattern 2 (only N different).
static_assert(hq3x_rules[2][0] == always(mix(blend::mix_3_1_eq, C, NW)));
static_assert(hq3x_rules[2][1] == always(copy_centre));
static_assert(hq3x_rules[2][2] == always(mix(blend::mix_3_1_eq, C, NE)));
static_assert(hq3x_rules[2][3] == always(mix(blend::mix_3_1_eq, C, W)));
static_assert(hq3x_rules[2][4] == always(copy_centre));
// A test's names are exchanged with the rest of the rule: cell (0,2) sees
// pattern 84 (NE, E and S different) as pattern 73 (NW, W and S), and cell
// (1,0) sees pattern 72 (W and S) as pattern 18 (N and E).
static_assert(hq3x_rules[84][2] ==
              if_differ(S, E, mix(blend::mix_3_1_eq, C, N), mix(blend::mix_2_1_1_eq, C, E, N)));
static_assert(hq3x_rules[72][3] == if_differ(W, S, copy_centre, mix(blend::mix_7_1_eq, C, W)));
// HQ3xS, pattern 0x0A (N and W different): the side operands of a corner
// rule come in clockwise order around their corner.
static_assert(hq3xs_rules[0x0A][0] == always(mix(blend::mix_2_7_7_eq, C, W, N)));
static_assert(hq3xs_rules[0x0A][1] == always(mix(blend::mix_7_1_eq, C, N)));
static_assert(hq3xs_rules[0x0A][2] == always(mix(blend::mix_3_1_eq, C, NE)));
static_assert(hq3xs_rules[0x0A][3] == always(mix(blend::mix_7_1_eq, C, W)));
static_assert(hq3xs_rules[0x0A][5] == always(mix(blend::mix_3_1_eq, C, E)));
static_assert(hq3xs_rules[0x0A][6] == always(mix(blend::mix_3_1_eq, C, SW)));
static_assert(hq3xs_rules[0x0A][7] == always(mix(blend::mix_3_1_eq, C, S)));
static_assert(hq3xs_rules[0x0A][8] == always(mix(blend::mix_2_1_1_eq, C, E, S)));
static_assert(hq3xs_rules[0x50][0] == always(mix(blend::mix_2_1_1_eq, C, W, N)));

// The block writers read a neighbourhood through a window: w[n] is the pixel
// named n, w.differs<a, b>() the test of two of them. This one tests the
// pixels as they are.
struct plain_window {
    const neighbourhood& pixels;
    pixel operator[](neighbour n) const { return pixels[n]; }
    template <neighbour A, neighbour B>
    int differs() const {
        return yuv_differs(pixels[A], pixels[B]);
    }
};

template <blend_rule R, class Window>
inline pixel blended(const Window& w) {
    pixel out;
    if constexpr (R.kind == blend::centre) out = w[C];
    else if constexpr (R.kind == blend::mix_3_1_eq) mix_3_1_eq(&out, w[R.a], w[R.b]);
    else if constexpr (R.kind == blend::mix_7_1_eq) mix_7_1_eq(&out, w[R.a], w[R.b]);
    else if constexpr (R.kind == blend::mix_1_1_eq) mix_1_1_eq(&out, w[R.a], w[R.b]);
    else if constexpr (R.kind == blend::mix_2_1_1_eq) mix_2_1_1_eq(&out, w[R.a], w[R.b], w[R.c]);
    else mix_2_7_7_eq(&out, w[R.a], w[R.b], w[R.c]);
    return out;
}

// Only HQ3x's rules carry tests. Both candidates are computed and one is
// chosen: on noisy images the answer of a test is a coin toss, and a select
// costs less than a mispredicted branch.
template <cell_rule R, class Window>
inline pixel cell_value(const Window& w) {
    if constexpr (R.tested()) {
        const pixel different = blended<R.different>(w), similar = blended<R.similar>(w);
        return w.template differs<R.first, R.second>() ? different : similar;
    } else {
        return blended<R.similar>(w);
    }
}

// Writes the nine cells of one block, whose three rows start at top, middle
// and bottom. All nine are computed before the first store, so that the
// stores cannot make the compiler read the neighbourhood again.
template <class Window>
using block_writer = void (*)(const Window&, pixel* top, pixel* middle, pixel* bottom);

template <const rule_table& Rules, class Window, std::size_t Pattern>
void write_block(const Window& w, pixel* top, pixel* middle, pixel* bottom) {
    const pixel cell[cells] = {
        cell_value<Rules[Pattern][0]>(w), cell_value<Rules[Pattern][1]>(w), cell_value<Rules[Pattern][2]>(w),
        cell_value<Rules[Pattern][3]>(w), cell_value<Rules[Pattern][4]>(w), cell_value<Rules[Pattern][5]>(w),
        cell_value<Rules[Pattern][6]>(w), cell_value<Rules[Pattern][7]>(w), cell_value<Rules[Pattern][8]>(w)};
    top[0] = cell[0], top[1] = cell[1], top[2] = cell[2];
    middle[0] = cell[3], middle[1] = cell[4], middle[2] = cell[5];
    bottom[0] = cell[6], bottom[1] = cell[7], bottom[2] = cell[8];
}

// The block writer of every pattern, indexed by the pattern.
template <const rule_table& Rules, class Window>
inline constexpr std::array<block_writer<Window>, 256> block_writers =
    []<std::size_t... Pattern>(std::index_sequence<Pattern...>) {
        return std::array<block_writer<Window>, 256>{&write_block<Rules, Window, Pattern>...};
    }(std::make_index_sequence<256>{});

}  // namespace mervalo::hq::three_by_three
