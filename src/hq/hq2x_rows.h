// The row workers of HQ2x and HQ2xS: the plain form, one pixel after another,
// and where SSE2 is available the form that classifies eight pixels at once
// and writes runs of equal patterns four blocks at a time. The frame
// functions use the SSE2 form; both give the same blocks bit for bit and
// read only what the plain form reads.
#pragma once

#include <cstdint>

#include "pixel/pixel.h"

namespace mervalo {

// HQ2x replaces the columns beside the row ends by the end columns.
void hq2x_row_plain(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
                    std::uint32_t width);
// HQ2xS reads columns -1 and width of the rows.
void hq2xs_row_plain(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
                     std::uint32_t width);

#if defined(__SSE2__)
void hq2x_row_sse2(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
                   std::uint32_t width);
void hq2xs_row_sse2(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
                    std::uint32_t width);
#endif

}  // namespace mervalo
