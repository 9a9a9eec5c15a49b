// Weighted per-channel averages of the HQ family, named by their weights in
// operand order. Each works on two lanes of the word at once (red with blue,
// and green): with weights summing to 2^k no lane sum reaches the next
// channel, so one mask and one shift divide all three channels.
//
// The plain set returns the blend. The shortcut set (suffix _eq) stores into
// the cell it is handed and, when all its operands are equal words, stores
// the first operand unchanged, bits 24-31 included. Computed blends have
// bits 24-31 clear.
#pragma once

#include "pixel/pixel.h"

namespace mervalo {

namespace lanes {

constexpr pixel red_blue = 0x00FF00FFu;
constexpr pixel green = 0x0000FF00u;

// Joins the two weighted lane sums of a blend whose weights add up to 2^k.
template <unsigned K>
constexpr pixel divide(pixel red_blue_sum, pixel green_sum) {
    return ((red_blue_sum & (red_blue << K)) | (green_sum & (green << K))) >> K;
}

template <unsigned K, pixel Wa, pixel Wb>
constexpr pixel blend(pixel a, pixel b) {
    return divide<K>(Wa * (a & red_blue) + Wb * (b & red_blue), Wa * (a & green) + Wb * (b & green));
}

template <unsigned K, pixel Wa, pixel Wb, pixel Wc>
constexpr pixel blend(pixel a, pixel b, pixel c) {
    return divide<K>(Wa * (a & red_blue) + Wb * (b & red_blue) + Wc * (c & red_blue),
                     Wa * (a & green) + Wb * (b & green) + Wc * (c & green));
}

}  // namespace lanes

constexpr pixel mix_3_1(pixel a, pixel b) { return lanes::blend<2, 3, 1>(a, b); }
constexpr pixel mix_7_1(pixel a, pixel b) { return lanes::blend<3, 7, 1>(a, b); }
constexpr pixel mix_1_1(pixel a, pixel b) { return lanes::blend<1, 1, 1>(a, b); }
constexpr pixel mix_2_1_1(pixel a, pixel b, pixel c) { return lanes::blend<2, 2, 1, 1>(a, b, c); }
constexpr pixel mix_5_2_1(pixel a, pixel b, pixel c) { return lanes::blend<3, 5, 2, 1>(a, b, c); }
constexpr pixel mix_3_2_3(pixel a, pixel b, pixel c) { return lanes::blend<3, 3, 2, 3>(a, b, c); }
constexpr pixel mix_6_1_1(pixel a, pixel b, pixel c) { return lanes::blend<3, 6, 1, 1>(a, b, c); }
constexpr pixel mix_14_1_1(pixel a, pixel b, pixel c) { return lanes::blend<4, 14, 1, 1>(a, b, c); }
constexpr pixel mix_2_7_7(pixel a, pixel b, pixel c) { return lanes::blend<4, 2, 7, 7>(a, b, c); }

inline void mix_3_1_eq(pixel* out, pixel a, pixel b) { *out = a == b ? a : mix_3_1(a, b); }
inline void mix_7_1_eq(pixel* out, pixel a, pixel b) { *out = a == b ? a : mix_7_1(a, b); }
inline void mix_1_1_eq(pixel* out, pixel a, pixel b) { *out = a == b ? a : mix_1_1(a, b); }
inline void mix_2_1_1_eq(pixel* out, pixel a, pixel b, pixel c) {
    *out = a == b && b == c ? a : mix_2_1_1(a, b, c);
}
inline void mix_2_7_7_eq(pixel* out, pixel a, pixel b, pixel c) {
    *out = a == b && b == c ? a : mix_2_7_7(a, b, c);
}

}  // namespace mervalo
