// The cell rules of HQ2x and HQ2xS: the plain blends, and the blend of the
// top-left cell for each corner class. Every other cell sees the
// neighbourhood through an exchange and takes the top-left rule of the
// exchanged pattern with all of its names exchanged at once: HQ2x mirrors the
// top-left cell to the others, HQ2xS turns it, and HQ2xS answers every test
// of two neighbours "similar".
#pragma once

#include <array>
#include <cstdint>

#include "hq/classes.h"
#include "hq/neighbours.h"
#include "hq/rules.h"

namespace mervalo::hq {

// `centre` copies C unchanged; the others are the plain blends of that name.
enum class plain_blend : std::uint8_t { centre, mix_3_1, mix_2_1_1, mix_5_2_1, mix_3_2_3, mix_6_1_1, mix_14_1_1 };

constexpr blend_weights weights_of(plain_blend kind) {
    switch (kind) {
        case plain_blend::centre: break;
        case plain_blend::mix_3_1: return {{3, 1, 0}, 2, false};
        case plain_blend::mix_2_1_1: return {{2, 1, 1}, 2, false};
        case plain_blend::mix_5_2_1: return {{5, 2, 1}, 3, false};
        case plain_blend::mix_3_2_3: return {{3, 2, 3}, 3, false};
        case plain_blend::mix_6_1_1: return {{6, 1, 1}, 3, false};
        case plain_blend::mix_14_1_1: return {{14, 1, 1}, 4, false};
    }
    return {{1, 0, 0}, 0, false};
}

using hq2x_blend_rule = basic_blend_rule<plain_blend>;
using hq2x_rule = basic_cell_rule<plain_blend>;

// HQ2x's rule of cell (0,0) by the corner class of the pattern.
constexpr hq2x_rule hq2x_corner(corner_class shape) {
    using enum corner_class;
    using enum plain_blend;
    constexpr hq2x_blend_rule copy{};
    switch (shape) {
        case sides_similar: return always(mix(mix_2_1_1, C, N, W));
        case one_side_different: return always(mix(mix_3_1, C, NW));
        case north_wall: return always(mix(mix_3_1, C, W));
        case north_wall_turning_east: return if_differ(N, E, mix(mix_3_1, C, W), mix(mix_5_2_1, C, N, W));
        case west_wall: return always(mix(mix_3_1, C, N));
        case west_wall_turning_south: return if_differ(S, W, mix(mix_3_1, C, N), mix(mix_5_2_1, C, W, N));
        case diagonal_alone: return if_differ(W, N, mix(mix_3_1, C, NW), mix(mix_2_1_1, C, N, W));
        case diagonal_far_side: return if_differ(W, N, copy, mix(mix_2_1_1, C, N, W));
        case diagonal_near_corner: return if_differ(W, N, mix(mix_3_1, C, NW), mix(mix_3_2_3, W, C, N));
        case diagonal_enclosed: return always(mix(mix_3_1, C, NW));
        case diagonal_scattered: return if_differ(W, N, mix(mix_3_1, C, NW), mix(mix_6_1_1, C, N, W));
        case closed_two_walls: return if_differ(W, N, copy, mix(mix_14_1_1, C, N, W));
        case closed_one_wall: return if_differ(W, N, copy, mix(mix_3_2_3, W, C, N));
        case closed_short_walls: break;
    }
    return if_differ(W, N, copy, mix(mix_2_1_1, C, N, W));
}

constexpr hq2x_rule hq2x_corner_rule(std::uint8_t pattern) { return hq2x_corner(corner_class_of(pattern)); }
constexpr hq2x_rule hq2xs_corner_rule(std::uint8_t pattern) { return untested(hq2x_corner_rule(pattern)); }

// Cells in row order: (0,0), (0,1), (1,0), (1,1).
using hq2x_cells = std::array<basic_cell_source<plain_blend>, 4>;
using hq2x_rule_table = basic_rule_table<plain_blend, 4>;

inline constexpr hq2x_cells hq2x_sources{{
    {hq2x_corner_rule, identity},
    {hq2x_corner_rule, mirror_left_right},
    {hq2x_corner_rule, mirror_top_bottom},
    {hq2x_corner_rule, half_turn},
}};
inline constexpr hq2x_cells hq2xs_sources{{
    {hq2xs_corner_rule, turns_2x[0]},
    {hq2xs_corner_rule, turns_2x[1]},
    {hq2xs_corner_rule, turns_2x[2]},
    {hq2xs_corner_rule, turns_2x[3]},
}};

inline constexpr hq2x_rule_table hq2x_rules = derived_table(hq2x_sources);
inline constexpr hq2x_rule_table hq2xs_rules = derived_table(hq2xs_sources);
static_assert(tests_corner_pairs_only(hq2x_rules));

// HQ2x, pattern 3 (NW and N different).
static_assert(hq2x_rules[3][0] == always(mix(plain_blend::mix_3_1, C, W)));
static_assert(hq2x_rules[3][1] == always(mix(plain_blend::mix_3_1, C, NE)));
static_assert(canonical(hq2x_rules[3][2]) == canonical(always(mix(plain_blend::mix_2_1_1, C, W, S))));
static_assert(canonical(hq2x_rules[3][3]) == canonical(always(mix(plain_blend::mix_2_1_1, C, E, S))));
// A test's names are exchanged with the rest of the rule: cell (0,1) sees
// pattern 84 (NE, E and S different) as pattern 73 (NW, W and S).
static_assert(hq2x_rules[84][1] ==
              if_differ(S, E, mix(plain_blend::mix_3_1, C, N), mix(plain_blend::mix_5_2_1, C, E, N)));
// HQ2xS, pattern 0x0A (N and W different) and 0x4D.
static_assert(canonical(hq2xs_rules[0x0A][0]) == canonical(always(mix(plain_blend::mix_2_1_1, C, W, N))));
static_assert(hq2xs_rules[0x0A][1] == always(mix(plain_blend::mix_3_1, C, NE)));
static_assert(canonical(hq2xs_rules[0x0A][3]) == canonical(always(mix(plain_blend::mix_2_1_1, C, E, S))));
static_assert(hq2xs_rules[0x0A][2] == always(mix(plain_blend::mix_3_1, C, SW)));
static_assert(hq2xs_rules[0x4D][0] == always(mix(plain_blend::mix_5_2_1, C, W, N)));

}  // namespace mervalo::hq
