// The vector rows of HQ3x and HQ3xS, written once over `vec`.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "hq/block_writer.h"
#include "hq/cell_words_3x.h"
#include "hq/hq3x.h"
#include "hq/hq3x_rules.h"
#include "hq/hq3xs.h"
#include "hq/patterns.h"
#include "hq/rows.h"
#include "hq/weights.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN

#include "hq/vector_blocks.h"
#include "hq/span_3x.h"
#include "hq/byte_blocks_3x.h"

namespace hq {
// Blocks from multiplied bytes where the instruction set has them.
template <const auto& Rules, class Otherwise>
using blocks_3x = std::conditional_t<multiplies_bytes<vec>, byte_weighted_blocks<Rules>, Otherwise>;
}  // namespace hq

void hq3x_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    using namespace ::mervalo::hq;
    hq::fast_row_3x<yuv_classes, hq3x_rules, hq::yuv_lane_patterns, hq::blocks_3x<hq3x_rules, hq::dispatched_blocks<hq3x_rules>>>(out, in, width);
}

void hq3xs_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    using namespace ::mervalo::hq;
    hq::fast_row_3x<brightness_classes, hq3xs_rules, hq::brightness_lane_patterns, hq::blocks_3x<hq3xs_rules, hq::weighted_blocks<hq3xs_rules>>>(
        out, in, width);
}

MERVALO_VECTOR_END
