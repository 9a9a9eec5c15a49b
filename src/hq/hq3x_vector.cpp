// The vector rows of HQ3x and HQ3xS, written once over `vec`.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "hq/block_writer.h"
#include "hq/cell_words_3x.h"
#include "hq/hq_filters.h"
#include "hq/hq3x_rules.h"
#include "hq/patterns.h"
#include "hq/rows.h"
#include "hq/weights.h"
#include "hq/byte_blocks_3x.h"
#include "hq/span_3x.h"
#include "pixel/frame_walk.h"
#include "simd/vector.h"

// Binds the pipelined row and frame templates to two filters that differ in their neighbour
// classes, rule table and per-pixel value. A row call classifies from pixels alone, while a frame
// call is also given a value functor and its row worker. Both filters share one edge-row policy.
MERVALO_VECTOR_BEGIN

namespace hq {
// The value depends on one pixel only, so a converted row can serve as the row above, the current
// row and the row below in turn.
struct yuv_values {
    vec operator()(vec p) const { return yuv_of(p); }
};
struct brightness_values {
    vec operator()(vec p) const { return brightness_of(p); }
};
}  // namespace hq

void hq3x_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    using namespace ::mervalo::hq;
    hq::pipelined_row_3x<yuv_classes, hq3x_rules, hq::yuv_lane_patterns>(out, in, width);
}

// The rules here hold no neighbour-pair tests, since each was settled as similar when the table
// was derived; the pattern alone picks a block.
void hq3xs_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    using namespace ::mervalo::hq;
    hq::pipelined_row_3x<brightness_classes, hq3xs_rules, hq::brightness_lane_patterns>(out, in, width);
}

namespace {
template <bool Streaming>
void hq3x_frame_storing(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                        std::uint32_t height) {
    using namespace ::mervalo::hq;
    // The row worker passed in must use the same classes and rules as these arguments, or its
    // blocks could differ from the frame's.
    hq::pipelined_frame_3x<yuv_classes, hq3x_rules, hq3x_source_rows, hq::yuv_values, hq::yuv_patterns, Streaming>(
        hq3x_row, layout, src, dst, width, height);
}

template <bool Streaming>
void hq3xs_frame_storing(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                         std::uint32_t height) {
    using namespace ::mervalo::hq;
    hq::pipelined_frame_3x<brightness_classes, hq3xs_rules, hq3x_source_rows, hq::brightness_values,
                           hq::brightness_patterns, Streaming>(hq3xs_row, layout, src, dst, width, height);
}
}  // namespace

MERVALO_STORING_FRAMES(hq3x, hq3x_frame_storing)
MERVALO_STORING_FRAMES(hq3xs, hq3xs_frame_storing)

MERVALO_VECTOR_END
