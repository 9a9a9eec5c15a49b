// HQ2x: each neighbour counts as different from the centre by the channel
// difference test; the pattern picks the four cell rules. Missing rows and
// columns are replaced by the border row or column itself, so nothing outside
// the image is read.
#include "hq/hq2x_rows.h"
#include "hq/hq2x_rules.h"
#include "hq/hq2x_sse2.h"
#include "registry/filters.h"

namespace mervalo {
namespace {

using hq::neighbourhood;

std::uint8_t delta_pattern(const neighbourhood& w) {
    unsigned pattern = 0;
    for (unsigned n = hq::NW; n <= hq::SE; ++n) pattern |= unsigned(delta_differs(w[n], w[hq::C])) << n;
    return std::uint8_t(pattern);
}

void hq2x_block(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
                std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
    const neighbourhood w{above[left],  above[x],  above[right],  current[left], current[right],
                          below[left],  below[x],  below[right],  current[x]};
    hq::block_writers<hq::hq2x_rules>[delta_pattern(w)](w, top + 2 * x, bottom + 2 * x);
}

void hq2x_row(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
              std::uint32_t width) {
#if defined(__SSE2__)
    hq2x_row_sse2(top, bottom, above, current, below, width);
#else
    hq2x_row_plain(top, bottom, above, current, below, width);
#endif
}

}  // namespace

void hq2x_row_plain(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
                    std::uint32_t width) {
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        hq2x_block(top, bottom, above, current, below, x, left, right);
    });
}

#if defined(__SSE2__)
// The columns beside the ends are clamped by the plain block, and so is the
// one before the last, whose weighted block would read two columns further;
// the columns between read their neighbours directly.
void hq2x_row_sse2(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
                   std::uint32_t width) {
    const std::ptrdiff_t last = std::ptrdiff_t(width) - 1;
    if (last < 3) {
        hq2x_row_plain(top, bottom, above, current, below, width);
        return;
    }
    using namespace hq::sse2;
    hq2x_block(top, bottom, above, current, below, 0, 0, 1);
    write_span<hq::hq2x_rules, delta_patterns, write_weighted_hq2x>(top, bottom, above, current, below, 1, last - 1);
    hq2x_block(top, bottom, above, current, below, last - 1, last - 2, last);
    hq2x_block(top, bottom, above, current, below, last, last - 1, last);
}
#endif

// Pitches are rounded down to whole pixels; output pairs lie two rounded
// destination pitches apart.
void render_hq2x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                 std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return;
    const std::ptrdiff_t source_rows = whole_pixels(src_pitch);
    const std::ptrdiff_t destination_rows = whole_pixels(dst_pitch);
    const std::ptrdiff_t last = std::ptrdiff_t(height) - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        pixel* top = row_at(dst, 2 * destination_rows, y);
        hq2x_row(top, row_at(top, destination_rows, 1), row_at(src, source_rows, y > 0 ? y - 1 : y),
                 row_at(src, source_rows, y), row_at(src, source_rows, y < last ? y + 1 : y), width);
    }
}

}  // namespace mervalo
