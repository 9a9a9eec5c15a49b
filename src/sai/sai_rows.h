// The row workers of the SaI family: each plain row, the model, and its
// vector rows, which give the same blocks bit for bit and read exactly the
// window positions of the filter's footprint (the pixels that do not fill a
// vector are finished by the plain row). All read in[1..4], source rows y-1
// to y+2, from one column left of the row to two columns right of it.
#pragma once

#include <cstddef>

#include "pixel/pixel.h"
#include "sai/window.h"
#include "simd/targets.h"

namespace mervalo {

// The window positions each filter reads.
inline constexpr sai_footprint two_x_sai_reads{whole_row, whole_row, whole_row, {true, false}};  // no d3
inline constexpr sai_footprint super_2xsai_reads{whole_row, whole_row, whole_row, whole_row};
inline constexpr sai_footprint super_eagle_reads{inner_columns, whole_row, whole_row, inner_columns};

void two_x_sai_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
void super_2xsai_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
void super_eagle_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);

MERVALO_DECLARE_VECTOR_ROWS(two_x_sai_row)
MERVALO_DECLARE_VECTOR_ROWS(super_2xsai_row)
MERVALO_DECLARE_VECTOR_ROWS(super_eagle_row)
// The same rows with streaming stores, for large outputs.
MERVALO_DECLARE_VECTOR_ROWS(two_x_sai_streaming_row)
MERVALO_DECLARE_VECTOR_ROWS(super_2xsai_streaming_row)
MERVALO_DECLARE_VECTOR_ROWS(super_eagle_streaming_row)

// Sets wider than AVX2 gain nothing on their frames (bench/run --targets).
inline constexpr simd::row_set two_x_sai_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(two_x_sai_row_plain, two_x_sai_row));
inline constexpr simd::row_set super_2xsai_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(super_2xsai_row_plain, super_2xsai_row));
inline constexpr simd::row_set super_eagle_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(super_eagle_row_plain, super_eagle_row));
inline constexpr simd::row_set two_x_sai_streaming_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(two_x_sai_row_plain, two_x_sai_streaming_row));
inline constexpr simd::row_set super_2xsai_streaming_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(super_2xsai_row_plain, super_2xsai_streaming_row));
inline constexpr simd::row_set super_eagle_streaming_rows =
    simd::rows_up_to("avx2", MERVALO_ROW_SET(super_eagle_row_plain, super_eagle_streaming_row));

}  // namespace mervalo
