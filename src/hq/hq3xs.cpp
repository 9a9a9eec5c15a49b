// HQ3xS: a neighbour counts as different from the centre when its brightness
// lies far from the centre's compared with the brightness range of the
// neighbourhood; the cell rules need no further test. Nothing outside the
// image is read, as in HQ3x.
#include "hq/hq3xs.h"

#include "hq/hq3x_rules.h"
#include "hq/patterns.h"
#include "hq/rows.h"
#include "pixel/frame_walk.h"
#include "registry/filters.h"

namespace mervalo {

using namespace hq;

void hq3xs_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    plain_row<brightness_classes, hq3xs_rules, columns::clamped>(out, in, width);
}

void hq3xs_frame_plain(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                      std::uint32_t height) {
    walk_frame<3, hq3x_source_rows>(hq3xs_row_plain, layout, src, dst, width, height);
}

// Both pitches are used as they are given.
void render_hq3xs(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                  std::uint32_t width, std::uint32_t height) {
    render_frame_streaming<3>(simd::chosen(hq3xs_frames), simd::chosen(hq3xs_streaming_frames),
                           pitches_as_given(src_pitch, dst_pitch, 3), src, dst, width, height);
}

}  // namespace mervalo
