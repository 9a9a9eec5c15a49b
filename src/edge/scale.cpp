// Scale2x and Scale3x: the EPX rule with every missing neighbour replaced by
// the centre, so nothing outside the image is read.
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"
#include "registry/filters.h"

namespace mervalo {

void scale2x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        scale2x_block(out, in, x, left, right);
    });
}

void scale3x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        scale3x_block(out, in, x, left, right);
    });
}

void render_scale2x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                    std::uint32_t width, std::uint32_t height) {
    const row_worker row = simd::chosen(scale2x_rows);
    const std::ptrdiff_t ps = whole_pixels(src_pitch);
    const std::ptrdiff_t pair = std::ptrdiff_t{2} * dst_pitch;
    const std::ptrdiff_t last = std::ptrdiff_t(height) - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        pixel* top = row_at(dst, pair, y);
        pixel* const out[3] = {top, row_at(top, whole_pixels(dst_pitch), 1), nullptr};
        const pixel* const in[5] = {nullptr, row_at(src, ps, y > 0 ? y - 1 : y), row_at(src, ps, y),
                                    row_at(src, ps, y < last ? y + 1 : y), nullptr};
        row(out, in, width);
    }
}

void render_scale3x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                    std::uint32_t width, std::uint32_t height) {
    const row_worker row = simd::chosen(scale3x_rows);
    const std::ptrdiff_t last = std::ptrdiff_t(height) - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        pixel* top = row_at(dst, dst_pitch, 3 * y);
        pixel* const out[3] = {top, row_at(top, dst_pitch, 1), row_at(top, dst_pitch, 2)};
        const pixel* const in[5] = {nullptr, row_at(src, src_pitch, y > 0 ? y - 1 : y), row_at(src, src_pitch, y),
                                    row_at(src, src_pitch, y < last ? y + 1 : y), nullptr};
        row(out, in, width);
    }
}

}  // namespace mervalo
