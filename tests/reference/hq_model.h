// What the plain models of HQ2x, HQ2xS, HQ3x and HQ3xS share: the
// neighbourhood under the names of the cell being computed, channel
// arithmetic, and the brightness pattern of the S variants.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "support/frame.h"

namespace mervalo::testing::hq_model {

struct view {
    pixel NW, N, NE, W, C, E, SW, S, SE;
};

inline int channel(pixel p, int shift) { return int((p >> shift) & 0xFF); }

// Per channel: the weighted sum divided by the sum of the weights, rounded down.
inline pixel weighted_mean(std::initializer_list<std::pair<int, pixel>> terms) {
    pixel result = 0;
    for (const int shift : {0, 8, 16}) {
        int sum = 0, weights = 0;
        for (const auto& [weight, p] : terms) sum += weight * channel(p, shift), weights += weight;
        result |= pixel(sum / weights) << shift;
    }
    return result;
}

// The pattern of the neighbours for which `far` holds: NW is bit 0, N bit 1,
// NE bit 2, W bit 3, E bit 4, SW bit 5, S bit 6 and SE bit 7.
template <class Far>
int pattern_of(const view& v, Far far) {
    return far(v.NW) * 1 + far(v.N) * 2 + far(v.NE) * 4 + far(v.W) * 8 + far(v.E) * 16 + far(v.SW) * 32 +
           far(v.S) * 64 + far(v.SE) * 128;
}

inline int brightness(pixel p) {
    return 3 * (channel(p, 16) & 0xF8) + 3 * (channel(p, 8) & 0xF8) + 2 * (channel(p, 0) & 0xF8);
}

inline int brightness_pattern(const view& v) {
    const int c = brightness(v.C);
    int max = c, min = c;
    for (const pixel p : {v.NW, v.N, v.NE, v.W, v.E, v.SW, v.S, v.SE}) {
        max = std::max(max, brightness(p));
        min = std::min(min, brightness(p));
    }
    const int threshold = 7 * (max - min) / 16;
    if (threshold <= 7) return 0;
    return pattern_of(v, [&](pixel p) { return std::abs(brightness(p) - c) > threshold; });
}

inline bool in(int pattern, std::initializer_list<int> patterns) {
    return std::find(patterns.begin(), patterns.end(), pattern) != patterns.end();
}

}  // namespace mervalo::testing::hq_model
