// HQ3x: each neighbour counts as different from the centre by the packed
// brightness and colour-difference test; the pattern picks the eight outer
// cell rules, some of which test two neighbours against each other. Nothing
// outside the image is read: the first and the last row stand in for both of
// their vertical neighbours, the edge columns for their missing side.
#include "hq/hq3x.h"

#include "hq/hq3x_rules.h"
#include "hq/patterns.h"
#include "hq/rows.h"
#include "pixel/frame_walk.h"
#include "registry/filters.h"

namespace mervalo {

using namespace hq;

void hq3x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    plain_row<yuv_classes, hq3x_rules, columns::clamped>(out, in, width);
}

void hq3x_frame_plain(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                     std::uint32_t height) {
    walk_frame<3, hq3x_source_rows>(hq3x_row_plain, layout, src, dst, width, height);
}

// Both pitches are used as they are given.
void render_hq3x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                 std::uint32_t width, std::uint32_t height) {
    render_frame_streaming<3>(simd::chosen(hq3x_frames, width, eight_lanes_from_width),
                           simd::chosen(hq3x_streaming_frames, width, eight_lanes_from_width),
                           pitches_as_given(src_pitch, dst_pitch, 3), src, dst, width, height);
}

}  // namespace mervalo
