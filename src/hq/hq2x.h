// HQ2x's row workers: the plain one, one pixel after another, and the
// vector rows, which give the same blocks bit for bit and read no more; and
// its frames, the vector ones carrying each row's classification down
// strips of columns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/frame_walk.h"
#include "pixel/pixel.h"
#include "simd/targets.h"

namespace mervalo {

// Each row sees the rows above and below it, the border rows standing in for
// missing ones.
inline constexpr source_rows hq2x_source_rows{1, 1, missing_rows::nearest_row};

void hq2x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
MERVALO_DECLARE_VECTOR_ROWS(hq2x_row)
// Sets wider than AVX2 gain less than a tenth on its frames (bench/run
// --targets).
inline constexpr simd::row_set hq2x_rows = simd::rows_up_to("avx2", MERVALO_ROW_SET(hq2x_row_plain, hq2x_row));

void hq2x_frame_plain(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                      std::uint32_t height);
MERVALO_DECLARE_VECTOR_FRAMES(hq2x_frame)
inline constexpr frame_set hq2x_frames = simd::rows_up_to("avx2", MERVALO_FRAME_SET(hq2x_frame_plain, hq2x_frame));

}  // namespace mervalo
