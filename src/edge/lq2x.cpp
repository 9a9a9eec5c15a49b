// LQ2x: the EPX rule with soft corners (the centre's mean with its vertical
// neighbour) and neighbours outside the image replaced by the centre.
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"
#include "pixel/frame_walk.h"
#include "registry/filters.h"

namespace mervalo {

void lq2x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    clamped_row<lq2x_block>(out, in, width);
}

void render_lq2x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                 std::uint32_t width, std::uint32_t height) {
    walk_frame_streaming<2, source_rows{1, 1, missing_rows::nearest_row}>(
        simd::chosen(lq2x_rows), simd::chosen(lq2x_streaming_rows), pitches_rounded(src_pitch, dst_pitch, 2), src, dst,
        width, height);
}

}  // namespace mervalo
