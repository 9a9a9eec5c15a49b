// EPX: the EPX rule over the caller's one-pixel margin (no corner pixel read).
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"
#include "registry/filters.h"

namespace mervalo {

void epx_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        const edge_neighbours p{in[2][x], in[1][x], in[3][x], in[2][x - 1], in[2][x + 1]};
        write_block2(out[0] + 2 * x, out[1] + 2 * x, epx_rule(p));
    }
}

void render_epx(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                std::uint32_t width, std::uint32_t height) {
    const row_worker row = simd::chosen(epx_rows);
    const std::ptrdiff_t ps = whole_pixels(src_pitch), pd = whole_pixels(dst_pitch);
    for (std::ptrdiff_t y = 0; y < std::ptrdiff_t(height); ++y) {
        pixel* top = row_at(dst, pd, 2 * y);
        pixel* const out[3] = {top, row_at(top, pd, 1), nullptr};
        const pixel* const in[5] = {nullptr, row_at(src, ps, y - 1), row_at(src, ps, y), row_at(src, ps, y + 1),
                                    nullptr};
        row(out, in, width);
    }
}

}  // namespace mervalo
