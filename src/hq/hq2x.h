// HQ2x's row workers: the plain one, one pixel after another, and the
// vector rows, which give the same blocks bit for bit and read no more.
#pragma once

#include <cstddef>

#include "pixel/pixel.h"
#include "simd/targets.h"

namespace mervalo {

void hq2x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
MERVALO_DECLARE_VECTOR_ROWS(hq2x_row)
inline constexpr simd::row_set hq2x_rows = MERVALO_ROW_SET(hq2x_row_plain, hq2x_row);

}  // namespace mervalo
