// What the vector classifiers of both block sizes share: pattern bits
// joined as trees, so that the chain of operations a vector waits on grows
// with the logarithm of their count, and the brightness classification.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hq/neighbours.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN
namespace hq {

using namespace ::mervalo::hq;

// Bit n of the pattern in every 16-bit lane.
inline vec pattern_bit(unsigned n) { return splat16(std::int16_t(1 << n)); }

// values[First] to values[First + Count - 1] joined by `join` as a tree, so
// that the chain of operations a vector waits on grows with log2(Count).
template <std::size_t First, std::size_t Count, std::size_t Size, class Join>
inline vec joined(const vec (&values)[Size], Join join) {
    if constexpr (Count == 1) {
        return values[First];
    } else {
        constexpr std::size_t half = Count / 2;
        return join(joined<First, half>(values, join), joined<First + half, Count - half>(values, join));
    }
}

// The sum of masks[First + k] * 2^k over Count masks, Count a power of two,
// in lanes of Bits bits, 16 or 32, as a tree, so that the chain of additions
// grows with log2(Count) only.
template <unsigned Bits, std::size_t First, std::size_t Count, std::size_t Size>
inline vec weighted_sum(const vec (&masks)[Size]) {
    static_assert(Bits == 16 || Bits == 32);
    if constexpr (Count == 1) {
        return masks[First];
    } else {
        constexpr std::size_t half = Count / 2;
        const vec low = weighted_sum<Bits, First, half>(masks), high = weighted_sum<Bits, First + half, half>(masks);
        if constexpr (Bits == 16) return add16(low, shift_left16<int(half)>(high));
        else return low + shift_left<int(half)>(high);
    }
}

// Bit k of each lane of Bits bits, 16 or 32, set where similar[k] is not: a
// mask is -1 where similar, so the weighted sum is minus the similar bits,
// and adding it to 2^Count - 1 leaves the others.
template <unsigned Bits, std::size_t Count>
inline vec different_bits(const vec (&similar)[Count]) {
    if constexpr (Bits == 16) return add16(weighted_sum<16, 0, Count>(similar), splat16(std::int16_t((1 << Count) - 1)));
    else return weighted_sum<32, 0, Count>(similar) + splat((1u << Count) - 1);
}

// The brightness classification from the brightness values of the nine
// positions, indexed by neighbour name. Values lie in 0 to 1984, so 16-bit
// lanes hold them; in 32-bit lanes with the upper half 0 the same operations
// leave the upper half 0.
inline vec patterns_of_brightness(const vec (&b)[9]) {
    const vec max = joined<0, 9>(b, [](vec x, vec y) { return max16(x, y); });
    const vec min = joined<0, 9>(b, [](vec x, vec y) { return min16(x, y); });
    const vec range = sub16(max, min);
    const vec threshold = shift_right16<4>(sub16(shift_left16<3>(range), range));
    vec bits[8];
    for (unsigned n = NW; n <= SE; ++n) {
        const vec distance = sub16(max16(b[n], b[C]), min16(b[n], b[C]));
        bits[n] = greater16(distance, threshold) & pattern_bit(n);
    }
    const vec pattern = joined<0, 8>(bits, [](vec x, vec y) { return x | y; });
    // A range whose threshold is 7 or less sets no bit.
    return pattern & greater16(threshold, splat16(7));
}

// brightness_of in every lane; where bytes multiply, the channels' top bits
// weighed 2, 3, 3 by a multiply-add of bytes and the two sums added by one of
// their pairs.
template <class V>
    requires multiplies_bytes<V>
inline V brightness_of(V p) {
    return multiply_add16(multiply_add8(p & splat(0x00F8F8F8u), splat(0x00030302u)), splat(0x00010001u));
}
template <class V>
    requires(!multiplies_bytes<V>)
inline V brightness_of(V p) {
    const vec top_bits = p & splat(0x00F8F8F8u);
    const vec r = shift_right<16>(top_bits);
    const vec g = shift_right<8>(top_bits) & splat(0xF8u);
    const vec b = top_bits & splat(0xF8u);
    const vec r_plus_g = r + g;
    return (r_plus_g + (r_plus_g + r_plus_g)) + (b + b);
}

}  // namespace hq
MERVALO_VECTOR_END
