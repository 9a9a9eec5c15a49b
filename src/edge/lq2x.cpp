// LQ2x: the EPX rule with soft corners (the centre's mean with its vertical
// neighbour) and neighbours outside the image replaced by the centre.
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"
#include "registry/filters.h"

namespace mervalo {

// Per-channel mean rounded down for the colour channels. Bits 24-31 get no
// carry correction: their sum's low bit lands in red, as the formula gives.
constexpr pixel lq_mean(pixel a, pixel b) { return (a + b - ((a ^ b) & 0x010101u)) >> 1; }

namespace {

void lq2x_block(pixel* top, pixel* bottom, const edge_neighbours& p, std::ptrdiff_t x) {
    write_block2(top + 2 * x, bottom + 2 * x,
                 epx_rule(p, [](const edge_neighbours& q) { return lq_mean(q.C, q.N); },
                          [](const edge_neighbours& q) { return lq_mean(q.C, q.S); }));
}

}  // namespace

void lq2x_row_plain(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                    const pixel* below, std::ptrdiff_t width) {
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        lq2x_block(top, bottom, {current[x], above[x], below[x], current[left], current[right]}, x);
    });
}

#if defined(__SSE2__)
namespace sse2 {

inline vec lq_mean(vec a, vec b) {
    return shift_right(_mm_sub_epi32(_mm_add_epi32(a, b), (a ^ b) & splat(0x010101u)), 1);
}

}  // namespace sse2

void lq2x_row_sse2(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                   const pixel* below, std::ptrdiff_t width) {
    using namespace sse2;
    for_each_clamped_by_four(
        width,
        [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
            lq2x_block(top, bottom, {current[x], above[x], below[x], current[left], current[right]}, x);
        },
        [&](std::ptrdiff_t x) {
            const vec C = load(current + x), N = load(above + x), S = load(below + x);
            const corners b = epx_rule(C, N, S, load(current + x - 1), load(current + x + 1), lq_mean(C, N),
                                       lq_mean(C, S));
            store_pairs(top + 2 * x, b.top_left, b.top_right);
            store_pairs(bottom + 2 * x, b.bottom_left, b.bottom_right);
        });
}
#endif

namespace {
#if defined(__SSE2__)
constexpr auto* lq2x_row = &lq2x_row_sse2;
#else
constexpr auto* lq2x_row = &lq2x_row_plain;
#endif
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
