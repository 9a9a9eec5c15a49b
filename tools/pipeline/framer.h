// The words a filter reads around an image: its own pixels, and beyond its edges what the edge
// policy puts there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "request.h"

namespace mervalo::tool {

// One plane of 32-bit words, row after row, `pitch` words apart.
struct plane_view {
    const std::uint32_t* words;
    std::size_t pitch;
    std::uint32_t width, height;
};

// How a plane's words become what a filter sees: a pixel's colour bits, or its alpha as a grey.
// A shift, a mask and a multiplier rather than a function, so that the framer's loops take whole
// vectors of words at once.
struct word_reading {
    std::uint32_t shift, mask, spread;

    std::uint32_t operator()(std::uint32_t word) const { return (word >> shift & mask) * spread; }
};

// Fills `columns` x `rows` words at `dst` (rows `dst_pitch` words apart) with the words of the
// plane from row `top` and column `left` on, each read through `read`. Rows and columns outside the
// plane are the policy's: the nearest edge word (clamp), the opposite edge's (wrap), or `outside`
// (a colour).
void frame_rows(const plane_view& plane, word_reading read, const edge_policy& edges, std::uint32_t outside,
                std::int64_t top, std::int64_t left, std::uint32_t columns, std::uint32_t rows, std::uint32_t* dst,
                std::size_t dst_pitch);

}  // namespace mervalo::tool
