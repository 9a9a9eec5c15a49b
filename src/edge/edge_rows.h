// The row workers of the edge-rule filters, each in its plain form and, where
// SSE2 is available, in a form that decides four pixels at a time. The frame
// functions use the SSE2 form; both give the same blocks bit for bit, and the
// SSE2 form reads exactly what the plain one may read (row tails are finished
// by scalar code).
#pragma once

#include <cstddef>

#include "pixel/pixel.h"

namespace mervalo {

// above, current and below are the source rows around the block row; EPX and
// EPX Plus read one (two) columns beyond either end of them.
void epx_row_plain(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                   const pixel* below, std::ptrdiff_t width);
void scale2x_row_plain(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                       const pixel* below, std::ptrdiff_t width);
void scale3x_row_plain(pixel* top, pixel* middle, pixel* bottom, const pixel* above,
                       const pixel* current, const pixel* below, std::ptrdiff_t width);
void lq2x_row_plain(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                    const pixel* below, std::ptrdiff_t width);
// rows: two above to two below the current row.
void epx_plus_row_plain(pixel* top, pixel* bottom, const pixel* const rows[5], std::ptrdiff_t width);

#if defined(__SSE2__)
void epx_row_sse2(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                  const pixel* below, std::ptrdiff_t width);
void scale2x_row_sse2(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                      const pixel* below, std::ptrdiff_t width);
void scale3x_row_sse2(pixel* top, pixel* middle, pixel* bottom, const pixel* above,
                      const pixel* current, const pixel* below, std::ptrdiff_t width);
void lq2x_row_sse2(pixel* top, pixel* bottom, const pixel* above, const pixel* current,
                   const pixel* below, std::ptrdiff_t width);
void epx_plus_row_sse2(pixel* top, pixel* bottom, const pixel* const rows[5], std::ptrdiff_t width);
#endif

}  // namespace mervalo
