// Phosphor3x: every pixel becomes a red, a green and a blue stripe over a
// darker scan line. The stripes beside a neighbour borrow half of its nearest
// channel; a neighbour outside the image counts as black.
#include "edge/sse2.h"
#include "phosphor/phosphor_rows.h"
#include "registry/filters.h"

namespace mervalo {
namespace {

constexpr pixel red = 0xFF0000u, green = 0x00FF00u, blue = 0x0000FFu;

// Per channel 4 * floor(v / 8): the stripe's pixel halved and its two low bits cleared.
constexpr pixel scan_line(pixel stripe) { return (stripe >> 1) & 0x7C7C7Cu; }

// `left` and `right` are the neighbours' colours (0 outside the image).
inline void phosphor_block(pixel* const rows[3], std::ptrdiff_t x, pixel left, pixel centre, pixel right) {
    const pixel half = (centre >> 1) & 0x7F7F7Fu;
    const pixel red_stripe = (centre & red) | (half & green) | ((left & blue) >> 1);
    const pixel green_stripe = (half & (red | blue)) | (centre & green);
    const pixel blue_stripe = ((right >> 1) & 0x7F0000u) | (half & green) | (centre & blue);
    for (int r = 0; r < 2; ++r) {
        pixel* cell = rows[r] + 3 * x;
        cell[0] = red_stripe, cell[1] = green_stripe, cell[2] = blue_stripe;
    }
    pixel* scan = rows[2] + 3 * x;
    scan[0] = scan_line(red_stripe), scan[1] = scan_line(green_stripe), scan[2] = scan_line(blue_stripe);
}

}  // namespace

void phosphor3x_row_plain(pixel* const rows[3], const pixel* current, std::ptrdiff_t width) {
    if (width <= 0) return;
    if (width == 1) {
        phosphor_block(rows, 0, 0, current[0], 0);
        return;
    }
    phosphor_block(rows, 0, 0, current[0], current[1]);
    for (std::ptrdiff_t x = 1; x < width - 1; ++x) {
        phosphor_block(rows, x, current[x - 1], current[x], current[x + 1]);
    }
    phosphor_block(rows, width - 1, current[width - 2], current[width - 1], 0);
}

#if defined(__SSE2__)
// As the plain row, with the interior four pixels at a time: x to x + 3,
// whose neighbours x - 1 to x + 4 lie inside the row.
void phosphor3x_row_sse2(pixel* const rows[3], const pixel* current, std::ptrdiff_t width) {
    using namespace sse2;
    if (width <= 1) {
        phosphor3x_row_plain(rows, current, width);
        return;
    }
    phosphor_block(rows, 0, 0, current[0], current[1]);
    std::ptrdiff_t x = 1;
    for (; x + 4 < width; x += 4) {
        const vec centre = load(current + x), left = load(current + x - 1), right = load(current + x + 1);
        const vec half = shift_right(centre, 1) & splat(0x7F7F7Fu);
        const vec red_stripe = (centre & splat(red)) | (half & splat(green)) | shift_right(left & splat(blue), 1);
        const vec green_stripe = (half & splat(red | blue)) | (centre & splat(green));
        const vec blue_stripe =
            (shift_right(right, 1) & splat(0x7F0000u)) | (half & splat(green)) | (centre & splat(blue));
        store_triples(rows[0] + 3 * x, red_stripe, green_stripe, blue_stripe);
        store_triples(rows[1] + 3 * x, red_stripe, green_stripe, blue_stripe);
        const vec scan = splat(0x7C7C7Cu);
        store_triples(rows[2] + 3 * x, shift_right(red_stripe, 1) & scan, shift_right(green_stripe, 1) & scan,
                      shift_right(blue_stripe, 1) & scan);
    }
    for (; x < width - 1; ++x) phosphor_block(rows, x, current[x - 1], current[x], current[x + 1]);
    phosphor_block(rows, width - 1, current[width - 2], current[width - 1], 0);
}
#endif

namespace {
#if defined(__SSE2__)
constexpr auto* phosphor3x_row = &phosphor3x_row_sse2;
#else
constexpr auto* phosphor3x_row = &phosphor3x_row_plain;
#endif
}  // namespace

void render_phosphor3x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                       std::uint32_t width, std::uint32_t height) {
    const std::ptrdiff_t ps = whole_pixels(src_pitch), pd = whole_pixels(dst_pitch);
    for (std::ptrdiff_t y = 0; y < std::ptrdiff_t{height}; ++y) {
        pixel* const rows[3] = {row_at(dst, pd, 3 * y), row_at(dst, pd, 3 * y + 1), row_at(dst, pd, 3 * y + 2)};
        phosphor3x_row(rows, row_at(src, ps, y), width);
    }
}

}  // namespace mervalo
