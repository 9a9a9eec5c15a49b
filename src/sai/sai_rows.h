// The row workers of the SaI family, each in its plain form and, where SSE2 is
// available, in a form that decides four pixels at a time. The frame functions
// use the SSE2 form; both give the same blocks bit for bit and read the same
// source positions. rows holds source rows y-1, y, y+1 and y+2; top and bottom
// are the two destination rows of the block row; width is at least 1.
#pragma once

#include <cstddef>

#include "pixel/pixel.h"

namespace mervalo {

void two_x_sai_row_plain(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width);
void super_2xsai_row_plain(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width);
void super_eagle_row_plain(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width);

#if defined(__SSE2__)
void two_x_sai_row_sse2(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width);
void super_2xsai_row_sse2(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width);
void super_eagle_row_sse2(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width);
#endif

}  // namespace mervalo
