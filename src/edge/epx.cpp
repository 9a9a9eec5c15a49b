// EPX: the EPX rule over the caller's one-pixel margin (no corner pixel read).
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"
#include "registry/filters.h"

namespace mervalo {

void epx_row_plain(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                   const pixel* below, std::ptrdiff_t width) {
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        const edge_neighbours p{current[x], above[x], below[x], current[x - 1], current[x + 1]};
        write_block2(top + 2 * x, bottom + 2 * x, epx_rule(p));
    }
}

#if defined(__SSE2__)
void epx_row_sse2(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                  const pixel* below, std::ptrdiff_t width) {
    using namespace sse2;
    std::ptrdiff_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const vec N = load(above + x), S = load(below + x);
        const corners b = epx_rule(load(current + x), N, S, load(current + x - 1), load(current + x + 1), N, S);
        store_pairs(top + 2 * x, b.top_left, b.top_right);
        store_pairs(bottom + 2 * x, b.bottom_left, b.bottom_right);
    }
    epx_row_plain(top + 2 * x, bottom + 2 * x, above + x, current + x, below + x, width - x);
}
#endif

namespace {
#if defined(__SSE2__)
constexpr auto* epx_row = &epx_row_sse2;
#else
constexpr auto* epx_row = &epx_row_plain;
#endif
}  // namespace

void render_epx(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                std::uint32_t width, std::uint32_t height) {
    const std::ptrdiff_t ps = whole_pixels(src_pitch), pd = whole_pixels(dst_pitch);
    for (std::ptrdiff_t y = 0; y < std::ptrdiff_t{height}; ++y) {
        pixel* top = row_at(dst, pd, 2 * y);
        epx_row(top, row_at(top, pd, 1), row_at(src, ps, y - 1), row_at(src, ps, y),
                row_at(src, ps, y + 1), width);
    }
}

}  // namespace mervalo
