// HQ2x: each neighbour counts as different from the centre by the channel
// difference test; the pattern picks the four cell rules, some of which test
// two neighbours against each other. Missing rows and columns are replaced by
// the border row or column itself, so nothing outside the image is read.
#include "hq/hq2x.h"

#include "hq/hq2x_rules.h"
#include "hq/patterns.h"
#include "hq/rows.h"
#include "pixel/frame_walk.h"
#include "hq/span_2x.h"
#include "registry/filters.h"

namespace mervalo {

using namespace hq;

void hq2x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    plain_row<delta_classes, hq2x_rules, columns::clamped>(out, in, width);
}

#if defined(__SSE2__) && !defined(MERVALO_NO_SIMD)
// The columns beside the ends are clamped by the plain block, and so is the
// one before the last, whose weighted block would read two columns further;
// the columns between read their neighbours directly.
void hq2x_row_sse2(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    const std::ptrdiff_t last = width - 1;
    if (last < 3) return hq2x_row_plain(out, in, width);
    plain_block<delta_classes, hq2x_rules>(out, in, 0, 0, 1);
    sse2::write_span<hq2x_rules, sse2::delta_patterns8>(out, in, 1, last - 1);
    plain_block<delta_classes, hq2x_rules>(out, in, last - 1, last - 2, last);
    plain_block<delta_classes, hq2x_rules>(out, in, last, last - 1, last);
}
#endif

// Pitches are rounded down to whole pixels.
void render_hq2x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                 std::uint32_t width, std::uint32_t height) {
#if defined(__SSE2__) && !defined(MERVALO_NO_SIMD)
    constexpr row_worker row = hq2x_row_sse2;
#else
    constexpr row_worker row = hq2x_row_plain;
#endif
    walk_frame<2, source_rows{1, 1, missing_rows::nearest_row}>(row, pitches_rounded(src_pitch, dst_pitch, 2), src,
                                                              dst, width, height);
}

}  // namespace mervalo
