// How the HQ filters classify one neighbourhood into its pattern, and the
// test each filter applies to two neighbours in its rules. Bit n of the
// pattern is set where neighbour n counts as different from C.
#pragma once

#include <cstdint>

#include "hq/brightness.h"
#include "hq/rules.h"
#include "hq/similarity.h"

namespace mervalo::hq {

// HQ2x: the channel difference test.
struct delta_classes {
    static int differs(pixel a, pixel b) { return delta_differs(a, b); }
    static std::uint8_t pattern(const neighbourhood& w) {
        unsigned pattern = 0;
        for (unsigned n = NW; n <= SE; ++n) pattern |= unsigned(delta_differs(w[n], w[C])) << n;
        return std::uint8_t(pattern);
    }
};

// HQ3x: the packed brightness and colour-difference test. The centre is
// packed once, and a neighbour equal to it in every bit is similar without a
// test.
struct yuv_classes {
    static int differs(pixel a, pixel b) { return yuv_differs(a, b); }
    static std::uint8_t pattern(const neighbourhood& w) {
        const pixel centre = w[C];
        const std::uint32_t packed_centre = yuv_of(centre);
        unsigned pattern = 0;
        for (unsigned n = NW; n <= SE; ++n)
            if (w[n] != centre) pattern |= unsigned(yuv_differs_packed(packed_centre, yuv_of(w[n]))) << n;
        return std::uint8_t(pattern);
    }
};

// HQ2xS and HQ3xS: a neighbour differs when its brightness lies far from the
// centre's compared with the brightness range of the neighbourhood. Their
// rules test no two neighbours.
struct brightness_classes {
    static std::uint8_t pattern(const neighbourhood& w) {
        return brightness_pattern(w[NW], w[N], w[NE], w[W], w[C], w[E], w[SW], w[S], w[SE]);
    }
};

}  // namespace mervalo::hq
