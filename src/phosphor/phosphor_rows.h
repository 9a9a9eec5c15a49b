// The Phosphor3x row workers: the plain row, the model, and its vector rows,
// which give the same blocks. Only the current row in[2] is read; a column
// neighbour outside the row counts as black.
#pragma once

#include <cstddef>

#include "pixel/pixel.h"
#include "simd/targets.h"

namespace mervalo {

void phosphor3x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
MERVALO_DECLARE_VECTOR_ROWS(phosphor3x_row)
// Its frames wait on memory, not on the row: sets wider than AVX2 gain
// nothing (bench/run --targets).
inline constexpr simd::row_set phosphor3x_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(phosphor3x_row_plain, phosphor3x_row));
// The same row with streaming stores, for large outputs.
MERVALO_DECLARE_VECTOR_ROWS(phosphor3x_streaming_row)
inline constexpr simd::row_set phosphor3x_streaming_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(phosphor3x_row_plain, phosphor3x_streaming_row));

// The block of the pixel `centre` at column x, between the colours `left`
// and `right` (0 outside the image).
void phosphor_block(pixel* const out[3], std::ptrdiff_t x, pixel left, pixel centre, pixel right);

}  // namespace mervalo
