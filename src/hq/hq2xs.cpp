// HQ2xS: a neighbour counts as different from the centre when its brightness
// lies far from the centre's compared with the brightness range of the
// neighbourhood; the cell rules need no further test. Columns -1 and width of
// every row are read as a margin; missing rows are replaced by the border row.
#include "hq/hq2xs.h"

#include "hq/hq2x_rules.h"
#include "hq/patterns.h"
#include "hq/rows.h"
#include "pixel/frame_walk.h"
#include "hq/span_2x.h"
#include "registry/filters.h"

namespace mervalo {

using namespace hq;

void hq2xs_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    plain_row<brightness_classes, hq2xs_rules, columns::margin>(out, in, width);
}

#if defined(__SSE2__) && !defined(MERVALO_NO_SIMD)
// The weighted block reads two columns to the right of its pixel, so the
// last column takes the plain block.
void hq2xs_row_sse2(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    if (width <= 0) return;
    const std::ptrdiff_t last = width - 1;
    sse2::write_span<hq2xs_rules, sse2::brightness_patterns8>(out, in, 0, last);
    plain_block<brightness_classes, hq2xs_rules>(out, in, last, last - 1, last + 1);
}
#endif

// Pitches are used as they are given.
void render_hq2xs(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                  std::uint32_t width, std::uint32_t height) {
#if defined(__SSE2__) && !defined(MERVALO_NO_SIMD)
    constexpr row_worker row = hq2xs_row_sse2;
#else
    constexpr row_worker row = hq2xs_row_plain;
#endif
    walk_frame<2, source_rows{1, 1, missing_rows::nearest_row}>(row, pitches_as_given(src_pitch, dst_pitch, 2), src,
                                                              dst, width, height);
}

}  // namespace mervalo
