// The row workers of the edge-rule filters: each plain row, the model, and
// its vector rows, which give the same blocks bit for bit and read exactly
// what the plain row may read (the pixels that do not fill a vector are
// finished by the plain row). EPX reads in[1..3] and one column beyond either
// end; EPX Plus in[0..4] and two columns; Scale2x, Scale3x and LQ2x in[1..3]
// of the image only.
#pragma once

#include <cstddef>

#include "pixel/pixel.h"
#include "simd/targets.h"

namespace mervalo {

void epx_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
void epx_plus_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
void scale2x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
void scale3x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
void lq2x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);

MERVALO_DECLARE_VECTOR_ROWS(epx_row)
MERVALO_DECLARE_VECTOR_ROWS(epx_plus_row)
MERVALO_DECLARE_VECTOR_ROWS(scale2x_row)
MERVALO_DECLARE_VECTOR_ROWS(scale3x_row)
MERVALO_DECLARE_VECTOR_ROWS(lq2x_row)
// The same rows with streaming stores, for large outputs.
MERVALO_DECLARE_VECTOR_ROWS(epx_streaming_row)
MERVALO_DECLARE_VECTOR_ROWS(epx_plus_streaming_row)
MERVALO_DECLARE_VECTOR_ROWS(scale2x_streaming_row)
MERVALO_DECLARE_VECTOR_ROWS(scale3x_streaming_row)
MERVALO_DECLARE_VECTOR_ROWS(lq2x_streaming_row)

// Their frames wait on memory, not on the rows: sets wider than AVX2 gain
// nothing (bench/run --targets).
inline constexpr simd::row_set epx_rows = simd::rows_up_to("avx2", MERVALO_ROW_SET(epx_row_plain, epx_row));
inline constexpr simd::row_set epx_plus_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(epx_plus_row_plain, epx_plus_row));
inline constexpr simd::row_set scale2x_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(scale2x_row_plain, scale2x_row));
inline constexpr simd::row_set scale3x_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(scale3x_row_plain, scale3x_row));
inline constexpr simd::row_set lq2x_rows = simd::rows_up_to("avx2", MERVALO_ROW_SET(lq2x_row_plain, lq2x_row));
inline constexpr simd::row_set epx_streaming_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(epx_row_plain, epx_streaming_row));
inline constexpr simd::row_set epx_plus_streaming_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(epx_plus_row_plain, epx_plus_streaming_row));
inline constexpr simd::row_set scale2x_streaming_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(scale2x_row_plain, scale2x_streaming_row));
inline constexpr simd::row_set scale3x_streaming_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(scale3x_row_plain, scale3x_streaming_row));
inline constexpr simd::row_set lq2x_streaming_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(lq2x_row_plain, lq2x_streaming_row));

}  // namespace mervalo
