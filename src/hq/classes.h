// The shapes of a neighbourhood that the HQ rules tell apart, as classes of
// the pattern seen from one cell: from the top-left corner cell (0,0), which
// every HQ block has, and from the top edge cell (0,1), which only the 3 x 3
// block has. Each class is named by what the neighbourhood looks like around
// the cell; "different" means different from C. Each filter maps the classes
// to its own blends.
//
// Most classes follow from the bits of NW, N and W; the rest are lists of
// patterns, checked here to partition their group and, where the name says
// exactly what the patterns have in common, to hold just those patterns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "hq/neighbours.h"

namespace mervalo::hq {

enum class corner_class : std::uint8_t {
    sides_similar,       // N and W similar (NW either way)
    one_side_different,  // NW similar, one of N and W different
    // NW and N different, W similar: a wall along the top; and listed, the
    // wall turning down past E.
    north_wall,
    north_wall_turning_east,
    // NW and W different, N similar: a wall along the left; and listed, the
    // wall turning along past S.
    west_wall,
    west_wall_turning_south,
    // NW similar, N and W different: C goes on diagonally into the corner
    // between them. Nothing else different but SE; one far side (E or S)
    // different too; one near corner (NE or SW, SE either way); and, listed,
    // mostly enclosed by different neighbours, or with them scattered.
    diagonal_alone,
    diagonal_far_side,
    diagonal_near_corner,
    diagonal_enclosed,
    diagonal_scattered,
    // NW, N and W different: the corner is closed. Both walls through it
    // complete (NE and SW different); and, listed, one of them complete with
    // its far end open, or shorter walls.
    closed_two_walls,
    closed_one_wall,
    closed_short_walls,
};
inline constexpr std::size_t corner_classes = 14;

enum class edge_class : std::uint8_t {
    north_similar,
    // N different, and listed: the cell follows the corner of W and N, or of
    // N and E; that corner alone, or with a line running on from it along the
    // top (NE, or NW, different) or down the side (SW, or SE, different).
    west_corner,
    west_corner_top_line,
    west_corner_side_line,
    east_corner,
    east_corner_top_line,
    east_corner_side_line,
    // N different, in none of the lists.
    north_different,
};
inline constexpr std::size_t edge_classes = 8;

// A class and the patterns it is written for.
template <class Class>
struct listed_class {
    Class shape;
    std::span<const std::uint8_t> patterns;
};

constexpr bool listed(std::span<const std::uint8_t> patterns, std::uint8_t pattern) {
    for (const std::uint8_t p : patterns)
        if (p == pattern) return true;
    return false;
}

// The class of the list that holds the pattern, `otherwise` when none does.
template <class Class>
constexpr Class by_list(std::span<const listed_class<Class>> lists, std::uint8_t pattern, Class otherwise) {
    for (const listed_class<Class>& list : lists)
        if (listed(list.patterns, pattern)) return list.shape;
    return otherwise;
}

// Every listed pattern has the bits `group` of `group_mask`, and no pattern
// is in two lists; with `complete`, every pattern of the group is listed.
template <class Class>
constexpr bool lists_partition(std::span<const listed_class<Class>> lists, std::uint8_t group_mask,
                               std::uint8_t group, bool complete) {
    for (int p = 0; p < 256; ++p) {
        int holding = 0;
        for (const listed_class<Class>& list : lists) holding += listed(list.patterns, std::uint8_t(p));
        const bool in_group = (p & group_mask) == group;
        if (holding > (in_group ? 1 : 0) || (complete && in_group && holding == 0)) return false;
    }
    return true;
}

// The list holds exactly the patterns of the group with the bits `shape` of
// `shape_mask`.
constexpr bool lists_exactly(std::span<const std::uint8_t> patterns, std::uint8_t group_mask, std::uint8_t group,
                             std::uint8_t shape_mask, std::uint8_t shape) {
    for (int p = 0; p < 256; ++p)
        if (listed(patterns, std::uint8_t(p)) != ((p & group_mask) == group && (p & shape_mask) == shape))
            return false;
    return true;
}

namespace pattern_lists {

inline constexpr std::uint8_t bit_nw = 1 << NW, bit_n = 1 << N, bit_ne = 1 << NE, bit_w = 1 << W, bit_e = 1 << E,
                              bit_sw = 1 << SW, bit_s = 1 << S, bit_se = 1 << SE;

inline constexpr std::uint8_t north_wall_turning_east[] = {19, 23, 51, 55, 119};
inline constexpr std::uint8_t west_wall_turning_south[] = {73, 77, 105, 109, 125};

inline constexpr std::uint8_t diagonal_alone[] = {10, 138};
inline constexpr std::uint8_t diagonal_far_side[] = {26, 74};
inline constexpr std::uint8_t diagonal_near_corner[] = {14, 42, 142, 170};
inline constexpr std::uint8_t diagonal_enclosed[] = {30, 62, 106, 110, 126, 190, 222, 238, 250, 254};
inline constexpr std::uint8_t diagonal_scattered[] = {46,  58,  78,  90,  94,  122, 154,
                                                      158, 174, 186, 202, 206, 218, 234};

inline constexpr std::uint8_t closed_two_walls[] = {47, 63, 111, 127, 175, 191, 239, 255};
inline constexpr std::uint8_t closed_one_wall[] = {15, 43, 143, 171, 187, 207};
inline constexpr std::uint8_t closed_short_walls[] = {11,  27,  31,  59,  75,  79,  91,  95,  107,
                                                      123, 139, 155, 159, 203, 219, 223, 235, 251};

inline constexpr listed_class<corner_class> diagonal[] = {
    {corner_class::diagonal_alone, diagonal_alone},
    {corner_class::diagonal_far_side, diagonal_far_side},
    {corner_class::diagonal_near_corner, diagonal_near_corner},
    {corner_class::diagonal_enclosed, diagonal_enclosed},
    {corner_class::diagonal_scattered, diagonal_scattered},
};
inline constexpr listed_class<corner_class> closed[] = {
    {corner_class::closed_two_walls, closed_two_walls},
    {corner_class::closed_one_wall, closed_one_wall},
    {corner_class::closed_short_walls, closed_short_walls},
};

inline constexpr std::uint8_t corner_bits = bit_nw | bit_n | bit_w;
static_assert(lists_partition<corner_class>(diagonal, corner_bits, bit_n | bit_w, true));
static_assert(lists_partition<corner_class>(closed, corner_bits, corner_bits, true));
static_assert(lists_exactly(diagonal_alone, corner_bits, bit_n | bit_w, std::uint8_t(~(bit_se | corner_bits)), 0));
static_assert(lists_exactly(closed_two_walls, corner_bits, corner_bits, bit_ne | bit_sw, bit_ne | bit_sw));

inline constexpr std::uint8_t west_corner[] = {10,  11,  27,  59,  74,  75,  79,  91,  107,
                                               123, 127, 138, 139, 155, 203, 219, 235, 251};
inline constexpr std::uint8_t west_corner_top_line[] = {14, 15, 142, 143, 207};
inline constexpr std::uint8_t west_corner_side_line[] = {42, 43, 170, 171, 187};
inline constexpr std::uint8_t east_corner[] = {18, 22,  30,  50,  54,  62,  82,  86,  87,
                                               94, 118, 126, 158, 214, 222, 223, 246, 254};
inline constexpr std::uint8_t east_corner_top_line[] = {19, 23, 51, 55, 119};
inline constexpr std::uint8_t east_corner_side_line[] = {146, 150, 178, 182, 190};

inline constexpr listed_class<edge_class> north_different[] = {
    {edge_class::west_corner, west_corner},
    {edge_class::west_corner_top_line, west_corner_top_line},
    {edge_class::west_corner_side_line, west_corner_side_line},
    {edge_class::east_corner, east_corner},
    {edge_class::east_corner_top_line, east_corner_top_line},
    {edge_class::east_corner_side_line, east_corner_side_line},
};
static_assert(lists_partition<edge_class>(north_different, bit_n, bit_n, false));

}  // namespace pattern_lists

constexpr corner_class corner_class_of(std::uint8_t pattern) {
    namespace lists = pattern_lists;
    const bool nw = pattern & lists::bit_nw, n = pattern & lists::bit_n, w = pattern & lists::bit_w;
    if (!n && !w) return corner_class::sides_similar;
    if (!nw && n != w) return corner_class::one_side_different;
    if (!w) {
        return listed(lists::north_wall_turning_east, pattern) ? corner_class::north_wall_turning_east
                                                               : corner_class::north_wall;
    }
    if (!n) {
        return listed(lists::west_wall_turning_south, pattern) ? corner_class::west_wall_turning_south
                                                               : corner_class::west_wall;
    }
    // The lists of both groups are complete, so `otherwise` is never taken.
    return nw ? by_list<corner_class>(lists::closed, pattern, corner_class::closed_short_walls)
              : by_list<corner_class>(lists::diagonal, pattern, corner_class::diagonal_scattered);
}

constexpr edge_class edge_class_of(std::uint8_t pattern) {
    if (!(pattern & pattern_lists::bit_n)) return edge_class::north_similar;
    return by_list<edge_class>(pattern_lists::north_different, pattern, edge_class::north_different);
}

// The corner of W and N seen through a left-right mirror is the corner of N
// and E: the edge classes come in mirrored pairs.
constexpr edge_class mirrored(edge_class shape) {
    switch (shape) {
        case edge_class::west_corner: return edge_class::east_corner;
        case edge_class::west_corner_top_line: return edge_class::east_corner_top_line;
        case edge_class::west_corner_side_line: return edge_class::east_corner_side_line;
        case edge_class::east_corner: return edge_class::west_corner;
        case edge_class::east_corner_top_line: return edge_class::west_corner_top_line;
        case edge_class::east_corner_side_line: return edge_class::west_corner_side_line;
        case edge_class::north_similar:
        case edge_class::north_different: break;
    }
    return shape;
}

constexpr bool edge_classes_mirror() {
    for (int p = 0; p < 256; ++p)
        if (edge_class_of(rearranged(std::uint8_t(p), mirror_left_right)) != mirrored(edge_class_of(std::uint8_t(p))))
            return false;
    return true;
}
static_assert(edge_classes_mirror());

}  // namespace mervalo::hq
