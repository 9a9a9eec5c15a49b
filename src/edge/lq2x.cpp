// LQ2x: the EPX rule with soft corners (the centre's mean with its vertical
// neighbour) and neighbours outside the image replaced by the centre.
#include "edge/epx_rule.h"
#include "registry/filters.h"

namespace mervalo {

// Per-channel mean rounded down for the colour channels. Bits 24-31 get no
// carry correction: their sum's low bit lands in red, as the formula gives.
constexpr pixel lq_mean(pixel a, pixel b) { return (a + b - ((a ^ b) & 0x010101u)) >> 1; }

namespace {

void lq2x_row(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
              const pixel* below, std::ptrdiff_t width) {
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        const edge_neighbours p{current[x], above[x], below[x], current[left], current[right]};
        write_block2(top + 2 * x, bottom + 2 * x,
                     epx_rule(p, [](const edge_neighbours& q) { return lq_mean(q.C, q.N); },
                              [](const edge_neighbours& q) { return lq_mean(q.C, q.S); }));
    });
}

}  // namespace

void render_lq2x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                 std::uint32_t width, std::uint32_t height) {
    const std::ptrdiff_t ps = whole_pixels(src_pitch), pd = whole_pixels(dst_pitch);
    const std::ptrdiff_t last = std::ptrdiff_t{height} - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        pixel* top = row_at(dst, pd, 2 * y);
        lq2x_row(top, row_at(top, pd, 1), row_at(src, ps, y > 0 ? y - 1 : y), row_at(src, ps, y),
                 row_at(src, ps, y < last ? y + 1 : y), width);
    }
}

}  // namespace mervalo
