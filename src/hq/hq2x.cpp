// HQ2x: each neighbour counts as different from the centre by the channel
// difference test; the pattern picks the four cell rules, some of which test
// two neighbours against each other. Missing rows and columns are replaced by
// the border row or column itself, so nothing outside the image is read.
#include "hq/hq2x.h"

#include "hq/hq2x_rules.h"
#include "hq/patterns.h"
#include "hq/rows.h"
#include "pixel/frame_walk.h"
#include "registry/filters.h"

namespace mervalo {

using namespace hq;

void hq2x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    plain_row<delta_classes, hq2x_rules, columns::clamped>(out, in, width);
}

void hq2x_frame_plain(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                std::uint32_t height) {
    walk_frame<2, hq2x_source_rows>(hq2x_row_plain, layout, src, dst, width, height);
}

// Pitches are rounded down to whole pixels.
void render_hq2x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                 std::uint32_t width, std::uint32_t height) {
    const frame_worker frame = simd::chosen(hq2x_frames, width, eight_lanes_from_width);
    frame(pitches_rounded(src_pitch, dst_pitch, 2), src, dst, width, height);
}

}  // namespace mervalo
