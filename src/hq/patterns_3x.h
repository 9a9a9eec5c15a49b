// The patterns of many 3 x 3 neighbourhoods at once, branch free: one pixel
// per 32-bit lane, from the nine positions of their neighbourhoods. HQ3x also
// answers the tests of the corner pairs its rules need.
#pragma once

#include <cstdint>
#include <type_traits>

#include "hq/neighbours.h"
#include "hq/pattern_lanes.h"
#include "hq/patterns.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN
namespace hq {

using namespace ::mervalo::hq;

// The values `value_of` of the nine positions v. The three positions of a
// row lie one column apart, so the middle one's values are lanes of its
// neighbours': lanes 1 and 2 of every group of four of the left one, then of
// the right one.
template <class Group = quads, class Value>
    requires std::is_same_v<Group, vec>
inline void values_of(const vec (&v)[9], vec (&out)[9], Value value_of) {
    constexpr neighbour rows[3][3] = {{NW, N, NE}, {W, C, E}, {SW, S, SE}};
    for (const auto& row : rows) {
        const Group left = value_of(v[row[0]]), right = value_of(v[row[2]]);
        out[row[0]] = left, out[row[2]] = right, out[row[1]] = pick32<1, 2, 1, 2>(left, right);
    }
}
// One lane: the middle position is no lane of its neighbours.
template <class Group = quads, class Value>
    requires(!std::is_same_v<Group, vec>)
inline void values_of(const vec (&v)[9], vec (&out)[9], Value value_of) {
    for (unsigned n = NW; n <= C; ++n) out[n] = value_of(v[n]);
}

// The patterns of a vector of neighbourhoods and their answers to the
// corner-pair tests, one pixel per 32-bit lane.
struct lane_classes {
    vec patterns, pairs;
};


// yuv_of in every lane: where bytes multiply, the three sums of weighted
// channels by a multiply-add of bytes and one of their pairs.
template <class V>
    requires multiplies_bytes<V>
inline V yuv_of(V p) {
    const auto sum = [p](pixel byte_weights, pixel pair_weights) {
        return multiply_add16(multiply_add8(p, splat(byte_weights)), splat(pair_weights));
    };
    const V luma = sum(0x00010101u, 0x40004000u);       // 16384 (R + G + B)
    const V red_blue = sum(0x000100FFu, 0x00100010u);   // 16 (R - B)
    const V green = sum(0x00FF02FFu, 0x00010001u);      // 2G - R - B
    return (luma + red_blue) + (shift_right_signed32<3>(green) + splat(8320));
}
template <class V>
    requires(!multiplies_bytes<V>)
inline V yuv_of(V p) {
    const vec byte = splat(0xFFu);
    const vec r = shift_right<16>(p) & byte;
    const vec g = shift_right<8>(p) & byte;
    const vec b = p & byte;
    const vec r_plus_b = r + b;
    const vec luma = shift_left<14>(r_plus_b + g);
    const vec red_blue = shift_left<4>(r - b);
    const vec green = shift_right_signed32<3>((g + g) - r_plus_b);
    return (luma + red_blue) + (green + splat(8320));
}

// The field bytes within which packed values are similar to yuv: no more
// than the limits (lower 6, middle 7, upper 48) below or above, clamped to a
// byte. The top byte of a packed value is always 0, and so are the bounds'.
struct yuv_bounds {
    vec low, high;
};
inline yuv_bounds similar_range(vec yuv) {
    const vec limits = splat(0x00300706u);
    return {sub_floor_u8(yuv, limits), add_ceil_u8(yuv, limits)};
}

// All ones in the lanes whose packed value has every field within the bounds.
inline vec within(vec yuv, const yuv_bounds& bounds) {
    return equal(min_u8(max_u8(yuv, bounds.low), bounds.high), yuv);
}

// HQ3x, from the packed values of the nine positions.
inline lane_classes yuv_patterns(const vec (&yuv)[9]) {
    const yuv_bounds centre = similar_range(yuv[C]);
    vec similar[8], pairs_similar[4];
    for (unsigned n = NW; n <= SE; ++n) similar[n] = within(yuv[n], centre);
    // Every corner pair holds N or S, whose bounds serve both of its pairs.
    const yuv_bounds north = similar_range(yuv[N]), south = similar_range(yuv[S]);
    for (std::uint32_t k = 0; k < 4; ++k) {
        const neighbour a = corner_pairs[k][0], b = corner_pairs[k][1];
        const bool a_vertical = a == N || a == S;
        const neighbour vertical = a_vertical ? a : b, side = a_vertical ? b : a;
        pairs_similar[k] = within(yuv[side], vertical == N ? north : south);
    }
    return {different_bits<32>(similar), different_bits<32>(pairs_similar)};
}

// HQ3x, from the nine positions.
inline lane_classes yuv_lane_patterns(const vec (&v)[9]) {
    vec yuv[9];
    values_of(v, yuv, [](vec p) { return yuv_of(p); });
    return yuv_patterns(yuv);
}

// HQ3xS; its rules need no pairs.
inline lane_classes brightness_patterns(const vec (&brightness)[9]) {
    return {patterns_of_brightness(brightness), splat(0)};
}
inline lane_classes brightness_lane_patterns(const vec (&v)[9]) {
    vec brightness[9];
    values_of(v, brightness, [](vec p) { return brightness_of(p); });
    return brightness_patterns(brightness);
}

}  // namespace hq
MERVALO_VECTOR_END
