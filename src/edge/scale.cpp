// Scale2x and Scale3x: the EPX rule with every missing neighbour replaced by
// the centre, so nothing outside the image is read. Scale3x spreads the four
// corners of the Scale2x block to the corners of a 3 x 3 block of the centre.
#include "edge/epx_rule.h"
#include "registry/filters.h"

namespace mervalo {
namespace {

void scale2x_row(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                 const pixel* below, std::ptrdiff_t width) {
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        const edge_neighbours p{current[x], above[x], below[x], current[left], current[right]};
        write_block2(top + 2 * x, bottom + 2 * x, epx_rule(p));
    });
}

void scale3x_row(pixel* top, pixel* middle, pixel* bottom, const pixel* above,
                 const pixel* current, const pixel* below, std::ptrdiff_t width) {
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        const edge_neighbours p{current[x], above[x], below[x], current[left], current[right]};
        const epx_corners b = epx_rule(p);
        pixel* t = top + 3 * x;
        pixel* m = middle + 3 * x;
        pixel* d = bottom + 3 * x;
        t[0] = b.top_left, t[1] = p.C, t[2] = b.top_right;
        m[0] = p.C, m[1] = p.C, m[2] = p.C;
        d[0] = b.bottom_left, d[1] = p.C, d[2] = b.bottom_right;
    });
}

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
