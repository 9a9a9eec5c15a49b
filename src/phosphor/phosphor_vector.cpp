// The Phosphor3x vector row, written once over `vec`: the interior a vector
// at a time (x to x+lanes-1, whose neighbours lie inside the row), the edge
// columns by the plain block.
#include "phosphor/phosphor_rows.h"
#include "simd/vector.h"
#include "simd/vector_walk.h"

MERVALO_VECTOR_BEGIN
namespace {

template <bool Streaming>
void phosphor3x_row_storing(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    const pixel* current = in[2];
    if (width <= 1) {
        phosphor3x_row_plain(out, in, width);
        return;
    }
    const vec red = splat(0xFF0000u), green = splat(0x00FF00u), blue = splat(0x0000FFu);
    const vec scan = splat(0x7C7C7Cu);
    const auto stripes = [&](auto streaming, std::ptrdiff_t x) {
        const vec centre = load(current + x), left = load(current + x - 1), right = load(current + x + 1);
        const vec half = shift_right<1>(centre) & splat(0x7F7F7Fu);
        const vec red_stripe = (centre & red) | (half & green) | shift_right<1>(left & blue);
        const vec green_stripe = (half & (red | blue)) | (centre & green);
        const vec blue_stripe = (shift_right<1>(right) & splat(0x7F0000u)) | (half & green) | (centre & blue);
        store_triples<streaming>(out[0] + 3 * x, red_stripe, green_stripe, blue_stripe);
        store_triples<streaming>(out[1] + 3 * x, red_stripe, green_stripe, blue_stripe);
        store_triples<streaming>(out[2] + 3 * x, shift_right<1>(red_stripe) & scan, shift_right<1>(green_stripe) & scan,
                                 shift_right<1>(blue_stripe) & scan);
    };
    const auto blocks = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        for (std::ptrdiff_t x = from; x < to; ++x) phosphor_block(out, x, current[x - 1], current[x], current[x + 1]);
    };
    phosphor_block(out, 0, 0, current[0], current[1]);
    const std::ptrdiff_t interior_end = width - 1;
    std::ptrdiff_t x = for_each_vector<Streaming, 3, vec::lanes>(out, 1, interior_end, blocks, stripes);
    // The rest of the interior as one more vector that overlaps the last: a
    // block depends on its pixels alone, so the overlap is written twice
    // alike. Not after streaming stores, whose lines plain stores must not
    // share.
    if (!Streaming && x < interior_end && interior_end - vec::lanes >= 1) {
        stripes(std::false_type{}, interior_end - vec::lanes);
        x = interior_end;
    }
    blocks(x, interior_end);
    phosphor_block(out, width - 1, current[width - 2], current[width - 1], 0);
}

}  // namespace

MERVALO_STORING_ROWS(phosphor3x, phosphor3x_row_storing)

MERVALO_VECTOR_END
