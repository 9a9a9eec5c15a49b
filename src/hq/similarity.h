// The two tests by which the HQ family calls two pixels different (1) or
// similar (0). Both ignore bits 24-31 and are symmetric.
#pragma once

#include <cstdint>

#include "pixel/pixel.h"

namespace mervalo {

namespace detail {
// |x| > k, as one unsigned comparison.
constexpr bool magnitude_above(std::int32_t x, std::int32_t k) {
    return std::uint32_t(x + k) > std::uint32_t(2 * k);
}
constexpr std::int32_t channel(pixel p, unsigned shift) { return std::int32_t((p >> shift) & 0xFFu); }
}  // namespace detail

// HQ2x's test on the channel differences.
constexpr int delta_differs(pixel a, pixel b) {
    if (((a ^ b) & 0x00F8F8F8u) == 0) return 0;  // every channel within 7
    const std::int32_t dr = detail::channel(a, 16) - detail::channel(b, 16);
    const std::int32_t dg = detail::channel(a, 8) - detail::channel(b, 8);
    const std::int32_t db = detail::channel(a, 0) - detail::channel(b, 0);
    return detail::magnitude_above(dr + dg + db, 192) || detail::magnitude_above(dr - db, 28) ||
           detail::magnitude_above(2 * dg - dr - db, 48);
}

// Brightness and two colour differences packed into one word:
// 16384 (R + G + B) + 16 (R - B) + 8320 + floor((2G - R - B) / 8).
constexpr std::uint32_t yuv_of(pixel p) {
    const std::int32_t r = detail::channel(p, 16), g = detail::channel(p, 8), b = detail::channel(p, 0);
    return std::uint32_t(16384 * (r + g + b) + 16 * (r - b) + 8320 + ((2 * g - r - b) >> 3));
}

// HQ3x's threshold test on the packed value, one field after another.
constexpr int yuv_differs_packed(std::uint32_t ya, std::uint32_t yb) {
    if (ya == yb) return 0;
    const auto field_differs = [&](std::uint32_t mask, std::int32_t limit) {
        const std::int32_t d = std::int32_t(ya & mask) - std::int32_t(yb & mask);
        return (d < 0 ? -d : d) > limit;
    };
    return field_differs(0x00FF0000u, 0x300000) || field_differs(0x0000FF00u, 0x700) ||
           field_differs(0x000000FFu, 6);
}

constexpr int yuv_differs(pixel a, pixel b) { return yuv_differs_packed(yuv_of(a), yuv_of(b)); }

}  // namespace mervalo
