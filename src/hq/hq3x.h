// HQ3x's row workers: the plain one, one pixel after another, and the SSE2
// one, which gives the same blocks bit for bit and reads no more.
#pragma once

#include <cstddef>

#include "pixel/pixel.h"

namespace mervalo {

void hq3x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
#if defined(__SSE2__) && !defined(MERVALO_NO_SIMD)
void hq3x_row_sse2(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
#endif

}  // namespace mervalo
