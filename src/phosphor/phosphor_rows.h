// The Phosphor3x row worker in its plain form and, where SSE2 is available,
// in a form that renders four pixels at a time; both give the same blocks.
#pragma once

#include <cstddef>

#include "pixel/pixel.h"

namespace mervalo {

// rows: the three destination rows of the block row.
void phosphor3x_row_plain(pixel* const rows[3], const pixel* current, std::ptrdiff_t width);

#if defined(__SSE2__)
void phosphor3x_row_sse2(pixel* const rows[3], const pixel* current, std::ptrdiff_t width);
#endif

}  // namespace mervalo
