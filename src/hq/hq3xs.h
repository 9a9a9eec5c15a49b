// HQ3xS's row workers: the plain one, one pixel after another, and the
// vector rows, which give the same blocks bit for bit and read no more; and
// its frames, the vector ones converting each source row once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hq/hq3x.h"
#include "pixel/frame_walk.h"
#include "pixel/pixel.h"
#include "simd/targets.h"

namespace mervalo {

void hq3xs_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);
MERVALO_DECLARE_VECTOR_ROWS(hq3xs_row)
inline constexpr simd::row_set hq3xs_rows = MERVALO_ROW_SET(hq3xs_row_plain, hq3xs_row);

void hq3xs_frame_plain(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                      std::uint32_t height);
MERVALO_DECLARE_VECTOR_FRAMES(hq3xs_frame)
inline constexpr frame_set hq3xs_frames = MERVALO_FRAME_SET(hq3xs_frame_plain, hq3xs_frame);
// The same frames with streaming stores where the blocks allow, for large
// outputs.
MERVALO_DECLARE_VECTOR_FRAMES(hq3xs_streaming_frame)
inline constexpr frame_set hq3xs_streaming_frames = MERVALO_FRAME_SET(hq3xs_frame_plain, hq3xs_streaming_frame);

}  // namespace mervalo
