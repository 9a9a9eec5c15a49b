// Blends of the pixels in the 32-bit lanes of vectors, or of groups of four
// lanes. Each channel gets a 16-bit lane of its own: red and blue in place,
// green shifted down beside bits 24-31, which are blended too and dropped at
// the end. With weights summing to at most 16 no lane overflows, and a shift
// per lane divides, exactly as the one-word blends do.
#pragma once

#include <type_traits>

#include "hq/rules.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN
namespace hq {

using namespace ::mervalo::hq;

// `p` in every lane of a vector or of a group of four.
template <class Lanes>
inline Lanes splat_as(pixel p) {
    if constexpr (std::is_same_v<Lanes, quads>) return splat_quads(p);
    else return splat(p);
}

template <class Lanes>
struct channel_lanes {
    Lanes red_blue, green;
};

template <class Lanes>
inline channel_lanes<Lanes> channels(Lanes p) {
    return {p & splat_as<Lanes>(0x00FF00FFu), shift_right16<8>(p)};
}

// The blends from the weighted lane sums, divided by 2^K.
template <int K, class Lanes>
inline Lanes divided(Lanes red_blue_sum, Lanes green_sum) {
    return shift_right16<K>(red_blue_sum) | (shift_left<8>(shift_right16<K>(green_sum)) & splat_as<Lanes>(0xFF00u));
}

// Sums of weighted operands. `weight` holds each lane's weight in both of its
// 16-bit halves.
template <class Lanes>
struct lane_sums {
    Lanes red_blue = splat_as<Lanes>(0), green = splat_as<Lanes>(0);
    void add(const channel_lanes<Lanes>& operand, Lanes weight) {
        red_blue = add16(red_blue, mul16(operand.red_blue, weight));
        green = add16(green, mul16(operand.green, weight));
    }
    template <int K>
    Lanes divided() const {
        return hq::divided<K>(red_blue, green);
    }
};

template <pixel Weight>
inline vec weighted(vec lanes) {
    if constexpr (Weight == 1) return lanes;
    else if constexpr (Weight == 2) return add16(lanes, lanes);
    else return mul16(lanes, splat16(std::int16_t(Weight)));
}

// The blend of weights B, the same in every lane: a copy of the first
// operand, or the weighted sum of the operands that have a weight.
template <blend_weights B>
inline vec blend_lanes(vec a, vec b, vec c) {
    static_assert(!B.shortcut, "vector blends take no shortcut");
    if constexpr (B.shift == 0) {
        return a;
    } else {
        const channel_lanes<vec> x = channels(a), y = channels(b);
        vec red_blue = add16(weighted<B.of[0]>(x.red_blue), weighted<B.of[1]>(y.red_blue));
        vec green = add16(weighted<B.of[0]>(x.green), weighted<B.of[1]>(y.green));
        if constexpr (B.of[2] != 0) {
            const channel_lanes<vec> z = channels(c);
            red_blue = add16(red_blue, weighted<B.of[2]>(z.red_blue));
            green = add16(green, weighted<B.of[2]>(z.green));
        }
        return divided<int(B.shift)>(red_blue, green);
    }
}

}  // namespace hq
MERVALO_VECTOR_END
