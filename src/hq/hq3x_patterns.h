// How HQ3x and HQ3xS classify a neighbourhood, each in a plain form (one
// neighbourhood) and, with SSE2, a form for four neighbourhoods at once.
#pragma once

#include <cstdint>

#include "hq/brightness.h"
#include "hq/hq3x_simd.h"

namespace mervalo::hq::three_by_three {

// HQ3x: a neighbour differs from the centre by the packed brightness and
// colour-difference test. The centre is packed once, and a neighbour equal
// to it in every bit is similar without a test.
struct yuv_classes {
    static std::uint8_t pattern(const neighbourhood& w) {
        const pixel centre = w[C];
        const std::uint32_t packed_centre = yuv_of(centre);
        unsigned pattern = 0;
        for (unsigned n = NW; n <= SE; ++n)
            if (w[n] != centre) pattern |= unsigned(yuv_differs_packed(packed_centre, yuv_of(w[n]))) << n;
        return std::uint8_t(pattern);
    }
#if defined(__SSE2__)
    static __m128i patterns(lanes_of_four& group, const __m128i (&v)[9]) { return sse2::yuv_patterns(group, v); }
#endif
};

// HQ3xS: a neighbour differs when its brightness lies far from the centre's
// compared with the brightness range of the neighbourhood.
struct brightness_classes {
    static std::uint8_t pattern(const neighbourhood& w) {
        return brightness_pattern(w[NW], w[N], w[NE], w[W], w[C], w[E], w[SW], w[S], w[SE]);
    }
#if defined(__SSE2__)
    static __m128i patterns(lanes_of_four&, const __m128i (&v)[9]) { return sse2::brightness_patterns(v); }
#endif
};

}  // namespace mervalo::hq::three_by_three
