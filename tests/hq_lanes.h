// The lane operations of the HQ 3 x 3 rows, compiled for every instruction
// set (tests/hq_lanes.cpp) and reached over plain arrays of `items` lanes,
// so that the tests compare them with the plain forms on every target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/pixel.h"
#include "simd/targets.h"

namespace mervalo::testing {

// Lanes per call: a multiple of every target's lanes.
inline constexpr std::size_t items = 16;
using lane_positions = pixel[9][items];

struct hq_lane_ops {
    // yuv_of of every lane.
    void (*yuv_of)(const pixel* in, std::uint32_t* packed);
    // All ones where the packed values of a and b are similar.
    void (*yuv_similar)(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* similar);
    // The patterns of the neighbourhoods, and their answers to the corner-pair
    // tests; the neighbourhoods are those of pixels side by side in a row.
    void (*yuv_patterns)(const lane_positions& v, std::uint32_t* patterns, std::uint32_t* pairs);
    void (*brightness_patterns)(const lane_positions& v, std::uint32_t* patterns, std::uint32_t* pairs);
    // The blocks of the neighbourhoods blended by the words of their patterns and answers to the
    // corner-pair tests, at columns 0 to items - 1: HQ3x's, and HQ3xS's, which reads no answers.
    using blocks = void (*)(const lane_positions& v, const std::uint32_t* patterns, const std::uint32_t* pairs,
                            pixel* const out[3]);
    blocks blocks_3x, blocks_3xs;
};

}  // namespace mervalo::testing

namespace mervalo {
#define MERVALO_DECLARE_HQ_LANE_OPS(target, unused) \
    namespace target {                              \
    extern const testing::hq_lane_ops hq_lanes;     \
    }
MERVALO_EACH_TARGET(MERVALO_DECLARE_HQ_LANE_OPS, )
MERVALO_DECLARE_HQ_LANE_OPS(scalar, )
}  // namespace mervalo
