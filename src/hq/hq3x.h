// HQ3x's row workers: the plain one, one pixel after another, and the
// vector rows, which give the same blocks bit for bit and read no more; and
// its frames, the vector ones converting each source row once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/frame_walk.h"
#include "pixel/pixel.h"
#include "simd/targets.h"

namespace mervalo {

// HQ3x and HQ3xS: each row sees the rows above and below it; the first and
// the last row stand in for both of their own.
inline constexpr source_rows hq3x_source_rows{1, 1, missing_rows::row_itself};

void hq3x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
MERVALO_DECLARE_VECTOR_ROWS(hq3x_row)
inline constexpr simd::row_set hq3x_rows = MERVALO_ROW_SET(hq3x_row_plain, hq3x_row);

void hq3x_frame_plain(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                      std::uint32_t height);
MERVALO_DECLARE_VECTOR_FRAMES(hq3x_frame)
inline constexpr frame_set hq3x_frames = MERVALO_FRAME_SET(hq3x_frame_plain, hq3x_frame);
// The same frames with streaming stores where the blocks allow, for large
// outputs.
MERVALO_DECLARE_VECTOR_FRAMES(hq3x_streaming_frame)
inline constexpr frame_set hq3x_streaming_frames = MERVALO_FRAME_SET(hq3x_frame_plain, hq3x_streaming_frame);

}  // namespace mervalo
