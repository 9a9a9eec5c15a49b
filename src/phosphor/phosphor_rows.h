// The Phosphor3x row workers: the plain row, the model, and its vector rows,
// which give the same blocks. Only the current row in[2] is read; a column
// neighbour outside the row counts as black. The list declares them
// (registry/filter_rows.h).
#pragma once

#include <cstddef>

#include "pixel/pixel.h"
#include "registry/filter_rows.h"

namespace mervalo {

// The block of the pixel `centre` at column x, between the colours `left`
// and `right` (0 outside the image).
void phosphor_block(pixel* const out[3], std::ptrdiff_t x, pixel left, pixel centre, pixel right);

}  // namespace mervalo
