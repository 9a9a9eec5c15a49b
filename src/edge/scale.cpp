// Scale2x and Scale3x: the EPX rule with every missing neighbour replaced by
// the centre, so nothing outside the image is read. Scale3x spreads the four
// corners of the Scale2x block to the corners of a 3 x 3 block of the centre.
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"
#include "registry/filters.h"

namespace mervalo {
namespace {

struct scale_rows {
    const pixel* above;
    const pixel* current;
    const pixel* below;

    edge_neighbours at(std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) const {
        return {current[x], above[x], below[x], current[left], current[right]};
    }
};

void scale2x_block(pixel* top, pixel* bottom, const edge_neighbours& p, std::ptrdiff_t x) {
    write_block2(top + 2 * x, bottom + 2 * x, epx_rule(p));
}

void scale3x_block(pixel* top, pixel* middle, pixel* bottom, const edge_neighbours& p, std::ptrdiff_t x) {
    const epx_corners b = epx_rule(p);
    pixel* t = top + 3 * x;
    pixel* m = middle + 3 * x;
    pixel* d = bottom + 3 * x;
    t[0] = b.top_left, t[1] = p.C, t[2] = b.top_right;
    m[0] = p.C, m[1] = p.C, m[2] = p.C;
    d[0] = b.bottom_left, d[1] = p.C, d[2] = b.bottom_right;
}

}  // namespace

void scale2x_row_plain(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                       const pixel* below, std::ptrdiff_t width) {
    const scale_rows rows{above, current, below};
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        scale2x_block(top, bottom, rows.at(x, left, right), x);
    });
}

void scale3x_row_plain(pixel* top, pixel* middle, pixel* bottom, const pixel* above,
                       const pixel* current, const pixel* below, std::ptrdiff_t width) {
    const scale_rows rows{above, current, below};
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        scale3x_block(top, middle, bottom, rows.at(x, left, right), x);
    });
}

#if defined(__SSE2__)
void scale2x_row_sse2(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                      const pixel* below, std::ptrdiff_t width) {
    using namespace sse2;
    const scale_rows rows{above, current, below};
    for_each_clamped_by_four(
        width,
        [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
            scale2x_block(top, bottom, rows.at(x, left, right), x);
        },
        [&](std::ptrdiff_t x) {
            const vec N = load(above + x), S = load(below + x);
            const corners b =
                epx_rule(load(current + x), N, S, load(current + x - 1), load(current + x + 1), N, S);
            store_pairs(top + 2 * x, b.top_left, b.top_right);
            store_pairs(bottom + 2 * x, b.bottom_left, b.bottom_right);
        });
}

void scale3x_row_sse2(pixel* top, pixel* middle, pixel* bottom, const pixel* above,
                      const pixel* current, const pixel* below, std::ptrdiff_t width) {
    using namespace sse2;
    const scale_rows rows{above, current, below};
    for_each_clamped_by_four(
        width,
        [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
            scale3x_block(top, middle, bottom, rows.at(x, left, right), x);
        },
        [&](std::ptrdiff_t x) {
            const vec C = load(current + x), N = load(above + x), S = load(below + x);
            const corners b = epx_rule(C, N, S, load(current + x - 1), load(current + x + 1), N, S);
            store_triples(top + 3 * x, b.top_left, C, b.top_right);
            store_triples(middle + 3 * x, C, C, C);
            store_triples(bottom + 3 * x, b.bottom_left, C, b.bottom_right);
        });
}
#endif

namespace {
#if defined(__SSE2__)
constexpr auto* scale2x_row = &scale2x_row_sse2;
constexpr auto* scale3x_row = &scale3x_row_sse2;
#else
constexpr auto* scale2x_row = &scale2x_row_plain;
constexpr auto* scale3x_row = &scale3x_row_plain;
#endif
}  // namespace

void render_scale2x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                    std::uint32_t width, std::uint32_t height) {
    const std::ptrdiff_t ps = whole_pixels(src_pitch);
    const std::ptrdiff_t pair = std::ptrdiff_t{2} * dst_pitch;
    const std::ptrdiff_t last = std::ptrdiff_t{height} - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        pixel* top = row_at(dst, pair, y);
        scale2x_row(top, row_at(top, whole_pixels(dst_pitch), 1), row_at(src, ps, y > 0 ? y - 1 : y),
                    row_at(src, ps, y), row_at(src, ps, y < last ? y + 1 : y), width);
    }
}

void render_scale3x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                    std::uint32_t width, std::uint32_t height) {
    const std::ptrdiff_t last = std::ptrdiff_t{height} - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        pixel* top = row_at(dst, dst_pitch, 3 * y);
        scale3x_row(top, row_at(top, dst_pitch, 1), row_at(top, dst_pitch, 2),
                    row_at(src, src_pitch, y > 0 ? y - 1 : y), row_at(src, src_pitch, y),
                    row_at(src, src_pitch, y < last ? y + 1 : y), width);
    }
}

}  // namespace mervalo
