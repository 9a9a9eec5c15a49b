// HQ2xS: a neighbour counts as different from the centre when its brightness
// lies far from the centre's compared with the brightness range of the
// neighbourhood; the cell rules need no further test. Columns -1 and width of
// every row are read as a margin; missing rows are replaced by the border row.
#include "hq/brightness.h"
#include "hq/hq2x_rows.h"
#include "hq/hq2x_rules.h"
#include "hq/hq2x_sse2.h"
#include "registry/filters.h"

namespace mervalo {
namespace {

using hq::neighbourhood;

void hq2xs_block(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
                 std::ptrdiff_t x) {
    const neighbourhood w{above[x - 1], above[x], above[x + 1], current[x - 1], current[x + 1],
                          below[x - 1], below[x], below[x + 1], current[x]};
    const std::uint8_t pattern = brightness_pattern(w[hq::NW], w[hq::N], w[hq::NE], w[hq::W], w[hq::C], w[hq::E],
                                                    w[hq::SW], w[hq::S], w[hq::SE]);
    hq::block_writers<hq::hq2xs_rules>[pattern](w, top + 2 * x, bottom + 2 * x);
}

void hq2xs_row(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
               std::uint32_t width) {
#if defined(__SSE2__)
    hq2xs_row_sse2(top, bottom, above, current, below, width);
#else
    hq2xs_row_plain(top, bottom, above, current, below, width);
#endif
}

}  // namespace

void hq2xs_row_plain(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
                     std::uint32_t width) {
    for (std::ptrdiff_t x = 0; x < std::ptrdiff_t(width); ++x) hq2xs_block(top, bottom, above, current, below, x);
}

#if defined(__SSE2__)
// The weighted block reads two columns to the right of its pixel, so the
// last column takes the plain block.
void hq2xs_row_sse2(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
                    std::uint32_t width) {
    using namespace hq::sse2;
    if (width == 0) return;
    const std::ptrdiff_t last = std::ptrdiff_t(width) - 1;
    write_span<hq::hq2xs_rules, brightness_patterns, write_weighted_hq2xs>(top, bottom, above, current, below, 0, last);
    hq2xs_block(top, bottom, above, current, below, last);
}
#endif

// Pitches are used as they are given.
void render_hq2xs(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                  std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return;
    const std::ptrdiff_t last = std::ptrdiff_t(height) - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        pixel* top = row_at(dst, dst_pitch, 2 * y);
        hq2xs_row(top, row_at(top, dst_pitch, 1), row_at(src, src_pitch, y > 0 ? y - 1 : y),
                  row_at(src, src_pitch, y), row_at(src, src_pitch, y < last ? y + 1 : y), width);
    }
}

}  // namespace mervalo
