// The vector rows of HQ2x and HQ2xS, written once over `vec`.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "hq/block_writer.h"
#include "hq/hq2x.h"
#include "hq/hq2x_rules.h"
#include "hq/hq2xs.h"
#include "hq/patterns.h"
#include "hq/rows.h"
#include "hq/weights.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN

#include "hq/vector_blocks.h"
#include "hq/span_2x.h"

// The columns beside the ends are clamped by the plain block, and so is the
// one before the last, whose weighted block would read two columns further;
// the columns between read their neighbours directly.
void hq2x_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    using namespace ::mervalo::hq;
    const std::ptrdiff_t last = width - 1;
    if (last < 3) return hq2x_row_plain(out, in, width);
    plain_block<delta_classes, hq2x_rules>(out, in, 0, 0, 1);
    for (std::ptrdiff_t x = hq::write_span<hq2x_rules, hq::delta_piece_patterns>(out, in, 1, last - 1); x <= last; ++x)
        plain_block<delta_classes, hq2x_rules>(out, in, x, x - 1, std::min(x + 1, last));
}

// The weighted block reads two columns to the right of its pixel, so the
// last column takes the plain block.
void hq2xs_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    using namespace ::mervalo::hq;
    if (width <= 0) return;
    const std::ptrdiff_t last = width - 1;
    for (std::ptrdiff_t x = hq::write_span<hq2xs_rules, hq::brightness_piece_patterns>(out, in, 0, last); x <= last;
         ++x)
        plain_block<brightness_classes, hq2xs_rules>(out, in, x, x - 1, x + 1);
}

MERVALO_VECTOR_END
