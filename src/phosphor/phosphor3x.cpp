// Phosphor3x: every pixel becomes a red, a green and a blue stripe over a
// darker scan line. The stripes beside a neighbour borrow half of its nearest
// channel; a neighbour outside the image counts as black.
#include "phosphor/phosphor_rows.h"

namespace mervalo {
namespace {

constexpr pixel red = 0xFF0000u, green = 0x00FF00u, blue = 0x0000FFu;

// Per channel 4 * floor(v / 8): the stripe's pixel halved and its two low bits cleared.
constexpr pixel scan_line(pixel stripe) { return (stripe >> 1) & 0x7C7C7Cu; }

}  // namespace

void phosphor_block(pixel* const out[3], std::ptrdiff_t x, pixel left, pixel centre, pixel right) {
    const pixel half = (centre >> 1) & 0x7F7F7Fu;
    const pixel red_stripe = (centre & red) | (half & green) | ((left & blue) >> 1);
    const pixel green_stripe = (half & (red | blue)) | (centre & green);
    const pixel blue_stripe = ((right >> 1) & 0x7F0000u) | (half & green) | (centre & blue);
    for (int r = 0; r < 2; ++r) {
        pixel* cell = out[r] + 3 * x;
        cell[0] = red_stripe, cell[1] = green_stripe, cell[2] = blue_stripe;
    }
    pixel* scan = out[2] + 3 * x;
    scan[0] = scan_line(red_stripe), scan[1] = scan_line(green_stripe), scan[2] = scan_line(blue_stripe);
}

void phosphor3x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    const pixel* current = in[2];
    if (width <= 0) return;
    if (width == 1) {
        phosphor_block(out, 0, 0, current[0], 0);
        return;
    }
    phosphor_block(out, 0, 0, current[0], current[1]);
    for (std::ptrdiff_t x = 1; x < width - 1; ++x) phosphor_block(out, x, current[x - 1], current[x], current[x + 1]);
    phosphor_block(out, width - 1, current[width - 2], current[width - 1], 0);
}

MERVALO_WALKED_FRAME_FUNCTION(phosphor3x, (source_rows{0, 0, missing_rows::read_margin}), pitches_rounded)

}  // namespace mervalo
