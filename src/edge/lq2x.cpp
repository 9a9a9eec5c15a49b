// LQ2x: the EPX rule with soft corners (the centre's mean with its vertical
// neighbour) and neighbours outside the image replaced by the centre.
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"
#include "registry/filters.h"

namespace mervalo {

void lq2x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        lq2x_block(out, in, x, left, right);
    });
}

void render_lq2x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                 std::uint32_t width, std::uint32_t height) {
    const row_worker row = simd::chosen(lq2x_rows);
    const std::ptrdiff_t ps = whole_pixels(src_pitch), pd = whole_pixels(dst_pitch);
    const std::ptrdiff_t last = std::ptrdiff_t(height) - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        pixel* top = row_at(dst, pd, 2 * y);
        pixel* const out[3] = {top, row_at(top, pd, 1), nullptr};
        const pixel* const in[5] = {nullptr, row_at(src, ps, y > 0 ? y - 1 : y), row_at(src, ps, y),
                                    row_at(src, ps, y < last ? y + 1 : y), nullptr};
        row(out, in, width);
    }
}

}  // namespace mervalo
