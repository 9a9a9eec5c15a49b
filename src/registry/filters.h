// The frame functions of the registry. Each renders one frame; none checks its
// arguments (the buffer contract is documented in mervalo.h).
#pragma once

#include <cstdint>

#include "pixel/pixel.h"

namespace mervalo {

using render_fn = void (*)(const pixel* src, std::int32_t src_pitch, pixel* dst,
                           std::int32_t dst_pitch, std::uint32_t width, std::uint32_t height);

// The parameters, unnamed from here down, follow the order of render_fn, so each function's
// address converts to that type. Swapping width with height, or one pitch with the other, still
// compiles.
void render_epx(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);
void render_epx_plus(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);
void render_scale2x(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);
void render_scale3x(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);
void render_2xsai(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);
void render_super_2xsai(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);
void render_super_eagle(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);
void render_hq2x(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);
void render_hq2xs(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);
void render_hq3x(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);
void render_hq3xs(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);
void render_lq2x(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);
// Writes a 3 by 3 block per source pixel and nothing when width or height is 0. Pitches are in
// bytes, may be negative, and round down to a multiple of 4: 1283 becomes 1280, -5 becomes -8.
// Outputs from 24 MiB on take the streaming rows, so 1024 x 683 does (25178112 bytes) and 1024 x
// 682 does not; a store fence then precedes the return.
void render_phosphor3x(const pixel*, std::int32_t, pixel*, std::int32_t, std::uint32_t, std::uint32_t);

}  // namespace mervalo
