// The averages of the SaI family, formed on the packed word. Every channel is
// divided before the sum, so no channel can carry into its neighbour; the low
// bits lost by the division are added back together, masked to their channel.
// Computed averages have bits 24-31 clear.
#pragma once

#include "pixel/pixel.h"

namespace mervalo {

// floor((a + b) / 2) per channel.
constexpr pixel half_mix(pixel a, pixel b) {
    return ((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu) + (a & b & 0x010101u);
}

// As half_mix, but two equal words come back unchanged, bits 24-31 included.
constexpr pixel half_mix_eq(pixel a, pixel b) { return a == b ? a : half_mix(a, b); }

// floor((a + b + c + d) / 4) per channel: the four two-bit remainders sum to at
// most 12, which stays inside the channel.
constexpr pixel quarter_mix(pixel a, pixel b, pixel c, pixel d) {
    const pixel quarters = ((a >> 2) & 0x3F3F3Fu) + ((b >> 2) & 0x3F3F3Fu) + ((c >> 2) & 0x3F3F3Fu) +
                           ((d >> 2) & 0x3F3F3Fu);
    const pixel remainders = (a & 0x030303u) + (b & 0x030303u) + (c & 0x030303u) + (d & 0x030303u);
    return quarters + ((remainders >> 2) & 0x030303u);
}

// floor((3a + b) / 4) per channel, i.e. quarter_mix(a, a, a, b).
constexpr pixel quarter_mix_3_1(pixel a, pixel b) {
    return 3 * ((a >> 2) & 0x3F3F3Fu) + ((b >> 2) & 0x3F3F3Fu) +
           (((3 * (a & 0x030303u) + (b & 0x030303u)) >> 2) & 0x030303u);
}

// Scores the probe pair p, q between the candidate colours X and Y: -1 when
// both are X, +1 when both are Y (and so not X), 0 otherwise.
constexpr int pair_vote(pixel X, pixel Y, pixel p, pixel q) {
    if (p == X && q == X) return -1;
    return p == Y && q == Y ? 1 : 0;
}

}  // namespace mervalo
