// Colours for the HQ fast-path tests: random ones near a base, so that every
// field of the packed test and the brightness range sit near their limits.
#pragma once

#include <algorithm>
#include <random>

#include "support/frame.h"

namespace mervalo::testing {

// Every channel within `spread` steps of the base's; some carry bits 24-31.
inline pixel near_colour(pixel base, std::mt19937& rng, int spread) {
    pixel result = rng() % 4 == 0 ? 0xFF000000u : 0;
    for (const unsigned shift : {0u, 8u, 16u}) {
        const int channel = int((base >> shift) & 0xFF) + int(rng() % unsigned(2 * spread + 1)) - spread;
        result |= pixel(std::clamp(channel, 0, 255)) << shift;
    }
    return result;
}

// Greys, near colours, wide and narrow spreads and any word.
inline pixel test_colour(pixel base, std::mt19937& rng, int kind) {
    switch (kind) {
        case 0: return rng();
        case 1: return near_colour(base, rng, 4);
        case 2: return near_colour(base, rng, 40);
        case 3: {
            const pixel level = (base & 0xFF) + (rng() % 80) - 40;
            return (level & 0xFF) * 0x010101u;
        }
        default: return rng() % 2 ? base : near_colour(base, rng, 2);
    }
}

}  // namespace mervalo::testing
