// HQ2xS: a neighbour counts as different from the centre when its brightness
// lies far from the centre's compared with the brightness range of the
// neighbourhood; the cell rules need no further test. Columns -1 and width of
// every row are read as a margin; missing rows are replaced by the border row.
#include "hq/hq2xs.h"

#include "hq/hq2x_rules.h"
#include "hq/patterns.h"
#include "hq/rows.h"
#include "pixel/frame_walk.h"
#include "registry/filters.h"

namespace mervalo {

using namespace hq;

void hq2xs_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    plain_row<brightness_classes, hq2xs_rules, columns::margin>(out, in, width);
}

void hq2xs_frame_plain(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                 std::uint32_t height) {
    walk_frame<2, hq2xs_source_rows>(hq2xs_row_plain, layout, src, dst, width, height);
}

// Pitches are used as they are given.
void render_hq2xs(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                 std::uint32_t width, std::uint32_t height) {
    const frame_worker frame = simd::chosen(hq2xs_frames, width, eight_lanes_from_width);
    frame(pitches_as_given(src_pitch, dst_pitch, 2), src, dst, width, height);
}

}  // namespace mervalo
