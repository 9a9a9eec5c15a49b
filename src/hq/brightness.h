// The brightness classification of HQ2xS and HQ3xS: a neighbour differs from
// the centre when its brightness lies further from the centre's than 7/16 of
// the brightness range of the whole neighbourhood.
#pragma once

#include <cstdint>

#include "pixel/pixel.h"

namespace mervalo {

// 3R + 3G + 2B over the top five bits of each channel: 0 to 1984, a multiple of 8.
constexpr std::int32_t brightness_of(pixel p) {
    return 3 * std::int32_t((p >> 16) & 0xF8) + 3 * std::int32_t((p >> 8) & 0xF8) + 2 * std::int32_t(p & 0xF8);
}

constexpr std::uint8_t brightness_pattern(pixel nw, pixel n, pixel ne, pixel w, pixel c, pixel e, pixel sw,
                                          pixel s, pixel se) {
    const std::int32_t b[9] = {brightness_of(nw), brightness_of(n),  brightness_of(ne),
                               brightness_of(w),  brightness_of(e),  brightness_of(sw),
                               brightness_of(s),  brightness_of(se), brightness_of(c)};
    std::int32_t max = 0, min = 999999;
    for (const std::int32_t v : b) {
        if (v > max) max = v;
        if (v < min) min = v;
    }
    const std::int32_t threshold = (7 * (max - min)) >> 4;
    if (threshold <= 7) return 0;
    std::uint8_t pattern = 0;
    for (int k = 0; k < 8; ++k) {
        const std::int32_t d = b[k] - b[8];
        if ((d < 0 ? -d : d) > threshold) pattern |= std::uint8_t(1u << k);
    }
    return pattern;
}

static_assert(brightness_pattern(0, 0x000008, 0, 0, 0, 0, 0, 0, 0) == 0);
static_assert(brightness_pattern(0, 0x080000, 0, 0, 0, 0, 0, 0, 0) == 0x02);
static_assert(brightness_pattern(0, 0x080000, 0x080010, 0x000010, 0, 0, 0, 0, 0) == 0x0C);
static_assert(brightness_pattern(0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0, 0, 0) == 0x0A);

}  // namespace mervalo
