// Scale2x and Scale3x: the EPX rule with every missing neighbour replaced by
// the centre, so nothing outside the image is read.
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"
#include "pixel/frame_walk.h"
#include "registry/filters.h"

namespace mervalo {

void scale2x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    clamped_row<scale2x_block>(out, in, width);
}

void scale3x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    clamped_row<scale3x_block>(out, in, width);
}

// The bottom row of a block lies one rounded destination pitch below its top
// row; block rows lie two pitches apart as given.
void render_scale2x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                    std::uint32_t width, std::uint32_t height) {
    const frame_layout layout{whole_pixels(src_pitch), 2 * std::ptrdiff_t(dst_pitch), whole_pixels(dst_pitch)};
    walk_frame_streaming<2, source_rows{1, 1, missing_rows::nearest_row}>(
        simd::chosen(scale2x_rows), simd::chosen(scale2x_streaming_rows), layout, src, dst, width, height);
}

void render_scale3x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                    std::uint32_t width, std::uint32_t height) {
    walk_frame_streaming<3, source_rows{1, 1, missing_rows::nearest_row}>(
        simd::chosen(scale3x_rows), simd::chosen(scale3x_streaming_rows), pitches_as_given(src_pitch, dst_pitch, 3),
        src, dst, width, height);
}

}  // namespace mervalo
