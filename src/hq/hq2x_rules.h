// The cell rules of HQ2x and HQ2xS. The rule of the top-left cell is written
// once, by the bits of NW, N and W and the pattern lists; every other cell
// sees the neighbourhood through an exchange (a mirror or a quarter turn) and
// takes the top-left rule of the exchanged pattern with all of its names
// exchanged at once. HQ2xS uses the same top-left rule with every test of
// two neighbours answered "similar".
//
// The rules become 256 block writers per filter at compile time, one per
// pattern, each with its four blends (and the tests it needs) built in, so a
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

namespace mervalo::hq {

// `centre` copies C unchanged; the others are the plain blends of that name.
enum class blend : std::uint8_t { centre, mix_3_1, mix_2_1_1, mix_5_2_1, mix_3_2_3, mix_6_1_1, mix_14_1_1 };

constexpr equal_operands equal_weights(blend kind) {
    switch (kind) {
        case blend::mix_2_1_1:
        case blend::mix_6_1_1:
        case blend::mix_14_1_1: return equal_operands::b_c;
        case blend::mix_3_2_3: return equal_operands::a_c;
        case blend::centre:
        case blend::mix_3_1:
        case blend::mix_5_2_1: break;
    }
    return equal_operands::none;
}

using blend_rule = basic_blend_rule<blend>;
using cell_rule = basic_cell_rule<blend>;
constexpr blend_rule copy_centre{};

namespace hq2x_corner_lists {

// NW similar, N and W different.
inline constexpr std::uint8_t nw_similar_plain[] = {30, 62, 106, 110, 126, 190, 222, 238, 250, 254};
inline constexpr std::uint8_t nw_similar_2_1_1[] = {10, 138};
inline constexpr std::uint8_t nw_similar_centre[] = {26, 74};
inline constexpr std::uint8_t nw_similar_3_2_3[] = {14, 42, 142, 170};
inline constexpr std::uint8_t nw_similar_6_1_1[] = {46, 58, 78, 90, 94, 122, 154, 158, 174, 186, 202, 206, 218, 234};

// NW, N and W all different.
inline constexpr std::uint8_t all_different_3_2_3[] = {15, 43, 143, 171, 187, 207};
inline constexpr std::uint8_t all_different_14_1_1[] = {47, 63, 111, 127, 175, 191, 239, 255};
inline constexpr std::uint8_t all_different_2_1_1[] = {11,  27,  31,  59,  75,  79,  91,  95,  107,
                                                       123, 139, 155, 159, 203, 219, 223, 235, 251};

// NW and W different, N similar; NW and N different, W similar.
inline constexpr std::uint8_t north_similar_5_2_1[] = {73, 77, 105, 109, 125};
inline constexpr std::uint8_t west_similar_5_2_1[] = {19, 23, 51, 55, 119};

using listed_rule = basic_listed_rule<blend>;

inline constexpr listed_rule nw_similar[] = {
    {nw_similar_plain, always(mix(blend::mix_3_1, C, NW))},
    {nw_similar_2_1_1, if_differ(W, N, mix(blend::mix_3_1, C, NW), mix(blend::mix_2_1_1, C, N, W))},
    {nw_similar_centre, if_differ(W, N, copy_centre, mix(blend::mix_2_1_1, C, N, W))},
    {nw_similar_3_2_3, if_differ(W, N, mix(blend::mix_3_1, C, NW), mix(blend::mix_3_2_3, W, C, N))},
    {nw_similar_6_1_1, if_differ(W, N, mix(blend::mix_3_1, C, NW), mix(blend::mix_6_1_1, C, N, W))},
};

inline constexpr listed_rule all_different[] = {
    {all_different_3_2_3, if_differ(W, N, copy_centre, mix(blend::mix_3_2_3, W, C, N))},
    {all_different_14_1_1, if_differ(W, N, copy_centre, mix(blend::mix_14_1_1, C, N, W))},
    {all_different_2_1_1, if_differ(W, N, copy_centre, mix(blend::mix_2_1_1, C, N, W))},
};

static_assert(lists_partition(nw_similar, 1 | 2 | 8, 2 | 8, true));
static_assert(lists_partition(all_different, 1 | 2 | 8, 1 | 2 | 8, true));

}  // namespace hq2x_corner_lists

// HQ2x's rule of cell (0,0).
constexpr cell_rule hq2x_corner_rule(std::uint8_t pattern) {
    using namespace hq2x_corner_lists;
    const bool nw = pattern & 1, n = pattern & 2, w = pattern & 8;
    if (!n && !w) return always(mix(blend::mix_2_1_1, C, N, W));
    if (!nw && n != w) return always(mix(blend::mix_3_1, C, NW));
    if (!n) {
        return listed(north_similar_5_2_1, pattern)
                   ? if_differ(S, W, mix(blend::mix_3_1, C, N), mix(blend::mix_5_2_1, C, W, N))
                   : always(mix(blend::mix_3_1, C, N));
    }
    if (!w) {
        return listed(west_similar_5_2_1, pattern)
                   ? if_differ(N, E, mix(blend::mix_3_1, C, W), mix(blend::mix_5_2_1, C, N, W))
                   : always(mix(blend::mix_3_1, C, W));
    }
    return by_list(nw ? std::span<const listed_rule>(all_different) : std::span<const listed_rule>(nw_similar),
                   pattern, always(copy_centre));
}

constexpr cell_rule hq2xs_corner_rule(std::uint8_t pattern) { return untested(hq2x_corner_rule(pattern)); }

// Cells in the order (0,0), (0,1), (1,0), (1,1).
using block_rules = std::array<cell_rule, 4>;
using rule_table = std::array<block_rules, 256>;
using cell_exchanges = std::array<exchange, 4>;

// HQ2x mirrors the top-left cell to the others; HQ2xS turns it.
inline constexpr cell_exchanges hq2x_exchanges{identity, mirror_left_right, mirror_top_bottom, half_turn};
inline constexpr cell_exchanges hq2xs_exchanges{identity, quarter_turn, then(half_turn, quarter_turn), half_turn};

constexpr rule_table derived_table(cell_rule (*corner)(std::uint8_t), const cell_exchanges& cells) {
    rule_table table{};
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t cell = 0; cell < 4; ++cell)
            table[p][cell] = derived_rule(corner, std::uint8_t(p), cells[cell]);
    return table;
}

inline constexpr rule_table hq2x_rules = derived_table(hq2x_corner_rule, hq2x_exchanges);
inline constexpr rule_table hq2xs_rules = derived_table(hq2xs_corner_rule, hq2xs_exchanges);

// HQ2x, pattern 3 (NW and N different).
static_assert(hq2x_rules[3][0] == always(mix(blend::mix_3_1, C, W)));
static_assert(hq2x_rules[3][1] == always(mix(blend::mix_3_1, C, NE)));
static_assert(canonical(hq2x_rules[3][2]) == canonical(always(mix(blend::mix_2_1_1, C, W, S))));
static_assert(canonical(hq2x_rules[3][3]) == canonical(always(mix(blend::mix_2_1_1, C, E, S))));
// A test's names are exchanged with the rest of the rule: cell (0,1) sees
// pattern 84 (NE, E and S different) as pattern 73 (NW, W and S).
static_assert(hq2x_rules[84][1] ==
              if_differ(S, E, mix(blend::mix_3_1, C, N), mix(blend::mix_5_2_1, C, E, N)));
// HQ2xS, pattern 0x0A (N and W different) and 0x4D.
static_assert(canonical(hq2xs_rules[0x0A][0]) == canonical(always(mix(blend::mix_2_1_1, C, W, N))));
static_assert(hq2xs_rules[0x0A][1] == always(mix(blend::mix_3_1, C, NE)));
static_assert(canonical(hq2xs_rules[0x0A][3]) == canonical(always(mix(blend::mix_2_1_1, C, E, S))));
static_assert(hq2xs_rules[0x0A][2] == always(mix(blend::mix_3_1, C, SW)));
static_assert(hq2xs_rules[0x4D][0] == always(mix(blend::mix_5_2_1, C, W, N)));

// Inlined into each block writer, where the rule is a constant.
template <blend_rule R>
[[gnu::always_inline]] inline pixel blended(const neighbourhood& w) {
    if constexpr (R.kind == blend::centre) return w[C];
    else if constexpr (R.kind == blend::mix_3_1) return mix_3_1(w[R.a], w[R.b]);
    else if constexpr (R.kind == blend::mix_2_1_1) return mix_2_1_1(w[R.a], w[R.b], w[R.c]);
    else if constexpr (R.kind == blend::mix_5_2_1) return mix_5_2_1(w[R.a], w[R.b], w[R.c]);
    else if constexpr (R.kind == blend::mix_3_2_3) return mix_3_2_3(w[R.a], w[R.b], w[R.c]);
    else if constexpr (R.kind == blend::mix_6_1_1) return mix_6_1_1(w[R.a], w[R.b], w[R.c]);
    else return mix_14_1_1(w[R.a], w[R.b], w[R.c]);
}

template <cell_rule R>
[[gnu::always_inline]] inline pixel cell_value(const neighbourhood& w) {
    if constexpr (R.tested())
        return delta_differs(w[R.first], w[R.second]) ? blended<R.different>(w) : blended<R.similar>(w);
    else
        return blended<R.similar>(w);
}

using block_writer = void (*)(const neighbourhood&, pixel* top, pixel* bottom);

template <const rule_table& Rules, std::size_t Pattern>
void write_block(const neighbourhood& w, pixel* top, pixel* bottom) {
    top[0] = cell_value<Rules[Pattern][0]>(w);
    top[1] = cell_value<Rules[Pattern][1]>(w);
    bottom[0] = cell_value<Rules[Pattern][2]>(w);
    bottom[1] = cell_value<Rules[Pattern][3]>(w);
}

// The block writer of every pattern, indexed by the pattern.
template <const rule_table& Rules>
inline constexpr std::array<block_writer, 256> block_writers =
    []<std::size_t... Pattern>(std::index_sequence<Pattern...>) {
        return std::array<block_writer, 256>{&write_block<Rules, Pattern>...};
    }(std::make_index_sequence<256>{});

}  // namespace mervalo::hq
