// The cell rules of HQ3x and HQ3xS: the shortcut blends, and the blends of
// the top-left corner cell (0,0) for each corner class and of the top edge
// cell (0,1) for each edge class. Every other cell sees the neighbourhood
// through an exchange and takes the base rule of the exchanged pattern with
// all of its names exchanged at once, the names of a test included. HQ3x
// reaches the other cells by mirrors, HQ3xS by quarter turns; HQ3xS answers
// every test of two neighbours "similar".
#pragma once

#include <array>
#include <cstdint>

#include "hq/classes.h"
#include "hq/neighbours.h"
#include "hq/rules.h"

namespace mervalo::hq {

// `centre` copies C unchanged; the others are the shortcut blends of that name.
enum class shortcut_blend : std::uint8_t { centre, mix_3_1_eq, mix_7_1_eq, mix_1_1_eq, mix_2_1_1_eq, mix_2_7_7_eq };

constexpr blend_weights weights_of(shortcut_blend kind) {
    switch (kind) {
        case shortcut_blend::centre: break;
        case shortcut_blend::mix_3_1_eq: return {{3, 1, 0}, 2, true};
        case shortcut_blend::mix_7_1_eq: return {{7, 1, 0}, 3, true};
        case shortcut_blend::mix_1_1_eq: return {{1, 1, 0}, 1, true};
        case shortcut_blend::mix_2_1_1_eq: return {{2, 1, 1}, 2, true};
        case shortcut_blend::mix_2_7_7_eq: return {{2, 7, 7}, 4, true};
    }
    return {{1, 0, 0}, 0, false};
}

using hq3x_blend_rule = basic_blend_rule<shortcut_blend>;
using hq3x_rule = basic_cell_rule<shortcut_blend>;

// HQ3x's rule of cell (0,0) by the corner class of the pattern.
constexpr hq3x_rule hq3x_corner(corner_class shape) {
    using enum corner_class;
    using enum shortcut_blend;
    constexpr hq3x_blend_rule copy{};
    switch (shape) {
        case sides_similar: return always(mix(mix_2_1_1_eq, C, W, N));
        case one_side_different: return always(mix(mix_3_1_eq, C, NW));
        case north_wall: return always(mix(mix_3_1_eq, C, W));
        case north_wall_turning_east: return if_differ(N, E, mix(mix_3_1_eq, C, W), mix(mix_2_1_1_eq, C, W, N));
        case west_wall: return always(mix(mix_3_1_eq, C, N));
        case west_wall_turning_south: return if_differ(S, W, mix(mix_3_1_eq, C, N), mix(mix_2_1_1_eq, C, W, N));
        case diagonal_alone: return if_differ(W, N, mix(mix_3_1_eq, C, NW), mix(mix_2_7_7_eq, C, W, N));
        case diagonal_far_side: return if_differ(W, N, copy, mix(mix_2_7_7_eq, C, W, N));
        case diagonal_near_corner: return if_differ(W, N, mix(mix_3_1_eq, C, NW), mix(mix_1_1_eq, W, N));
        case diagonal_enclosed: return always(mix(mix_3_1_eq, C, NW));
        case diagonal_scattered: return if_differ(W, N, mix(mix_3_1_eq, C, NW), mix(mix_2_1_1_eq, C, W, N));
        case closed_two_walls: return if_differ(W, N, copy, mix(mix_2_1_1_eq, C, W, N));
        case closed_one_wall: return if_differ(W, N, copy, mix(mix_1_1_eq, W, N));
        case closed_short_walls: break;
    }
    return if_differ(W, N, copy, mix(mix_2_7_7_eq, C, W, N));
}

// HQ3x's rule of cell (0,1) by the edge class of the pattern.
constexpr hq3x_rule hq3x_edge(edge_class shape) {
    using enum edge_class;
    using enum shortcut_blend;
    constexpr hq3x_blend_rule copy{};
    switch (shape) {
        case north_similar: return always(mix(mix_3_1_eq, C, N));
        case west_corner: return if_differ(W, N, copy, mix(mix_7_1_eq, C, N));
        case west_corner_top_line: return if_differ(W, N, copy, mix(mix_3_1_eq, N, C));
        case west_corner_side_line: return if_differ(W, N, copy, mix(mix_3_1_eq, C, N));
        case east_corner: return if_differ(N, E, copy, mix(mix_7_1_eq, C, N));
        case east_corner_top_line: return if_differ(N, E, copy, mix(mix_3_1_eq, N, C));
        case east_corner_side_line: return if_differ(N, E, copy, mix(mix_3_1_eq, C, N));
        case north_different: break;
    }
    return always(copy);
}

constexpr hq3x_rule hq3x_corner_rule(std::uint8_t pattern) { return hq3x_corner(corner_class_of(pattern)); }
constexpr hq3x_rule hq3x_edge_rule(std::uint8_t pattern) { return hq3x_edge(edge_class_of(pattern)); }
// The centre cell, C for every pattern.
constexpr hq3x_rule hq3x_centre_rule(std::uint8_t) { return always(hq3x_blend_rule{}); }
constexpr hq3x_rule hq3xs_corner_rule(std::uint8_t pattern) { return untested(hq3x_corner_rule(pattern)); }
constexpr hq3x_rule hq3xs_edge_rule(std::uint8_t pattern) { return untested(hq3x_edge_rule(pattern)); }

// The nine cells in row order, (0,0) (0,1) (0,2) (1,0) ... (2,2).
using hq3x_cells = std::array<basic_cell_source<shortcut_blend>, 9>;
using hq3x_rule_table = basic_rule_table<shortcut_blend, 9>;

// HQ3x mirrors the two base cells onto the others.
inline constexpr hq3x_cells hq3x_sources{{
    {hq3x_corner_rule, identity},
    {hq3x_edge_rule, identity},
    {hq3x_corner_rule, mirror_left_right},
    {hq3x_edge_rule, mirror_falling_diagonal},
    {hq3x_centre_rule, identity},
    {hq3x_edge_rule, mirror_rising_diagonal},
    {hq3x_corner_rule, mirror_top_bottom},
    {hq3x_edge_rule, mirror_top_bottom},
    {hq3x_corner_rule, half_turn},
}};

// HQ3xS turns them clockwise: (0,2) and (1,2) once, (2,2) and (2,1) twice,
// (2,0) and (1,0) three times.
inline constexpr hq3x_cells hq3xs_sources{{
    {hq3xs_corner_rule, turns_3x[0]},
    {hq3xs_edge_rule, turns_3x[1]},
    {hq3xs_corner_rule, turns_3x[2]},
    {hq3xs_edge_rule, turns_3x[3]},
    {hq3x_centre_rule, turns_3x[4]},
    {hq3xs_edge_rule, turns_3x[5]},
    {hq3xs_corner_rule, turns_3x[6]},
    {hq3xs_edge_rule, turns_3x[7]},
    {hq3xs_corner_rule, turns_3x[8]},
}};

inline constexpr hq3x_rule_table hq3x_rules = derived_table(hq3x_sources);
inline constexpr hq3x_rule_table hq3xs_rules = derived_table(hq3xs_sources);
static_assert(tests_corner_pairs_only(hq3x_rules));

// HQ3x, pattern 2 (only N different).
static_assert(hq3x_rules[2][0] == always(mix(shortcut_blend::mix_3_1_eq, C, NW)));
static_assert(hq3x_rules[2][1] == always(hq3x_blend_rule{}));
static_assert(hq3x_rules[2][2] == always(mix(shortcut_blend::mix_3_1_eq, C, NE)));
static_assert(hq3x_rules[2][3] == always(mix(shortcut_blend::mix_3_1_eq, C, W)));
static_assert(hq3x_rules[2][4] == always(hq3x_blend_rule{}));
// A test's names are exchanged with the rest of the rule: cell (0,2) sees
// pattern 84 (NE, E and S different) as pattern 73 (NW, W and S), and cell
// (1,0) sees pattern 72 (W and S) as pattern 18 (N and E).
static_assert(hq3x_rules[84][2] ==
              if_differ(S, E, mix(shortcut_blend::mix_3_1_eq, C, N), mix(shortcut_blend::mix_2_1_1_eq, C, E, N)));
static_assert(hq3x_rules[72][3] == if_differ(W, S, hq3x_blend_rule{}, mix(shortcut_blend::mix_7_1_eq, C, W)));
// HQ3xS, pattern 0x0A (N and W different): the side operands of a corner
// rule come in clockwise order around their corner.
static_assert(hq3xs_rules[0x0A][0] == always(mix(shortcut_blend::mix_2_7_7_eq, C, W, N)));
static_assert(hq3xs_rules[0x0A][1] == always(mix(shortcut_blend::mix_7_1_eq, C, N)));
static_assert(hq3xs_rules[0x0A][2] == always(mix(shortcut_blend::mix_3_1_eq, C, NE)));
static_assert(hq3xs_rules[0x0A][3] == always(mix(shortcut_blend::mix_7_1_eq, C, W)));
static_assert(hq3xs_rules[0x0A][5] == always(mix(shortcut_blend::mix_3_1_eq, C, E)));
static_assert(hq3xs_rules[0x0A][6] == always(mix(shortcut_blend::mix_3_1_eq, C, SW)));
static_assert(hq3xs_rules[0x0A][7] == always(mix(shortcut_blend::mix_3_1_eq, C, S)));
static_assert(hq3xs_rules[0x0A][8] == always(mix(shortcut_blend::mix_2_1_1_eq, C, E, S)));
static_assert(hq3xs_rules[0x50][0] == always(mix(shortcut_blend::mix_2_1_1_eq, C, W, N)));

}  // namespace mervalo::hq
