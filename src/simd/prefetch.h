// Fetching the destination ahead of a row's stores. A frame's output is far
// larger than the caches, and a row that spends a few dozen cycles deciding
// each vector of blocks does not keep enough stores in flight for the
// processor's own prefetch to hide the wait for each line; asking for the
// lines a few kilobytes ahead lets them arrive while the row decides.
#pragma once

#include <cstddef>

#include "pixel/pixel.h"

namespace mervalo::simd {

// How far ahead of the current column, in source pixels, a row asks for the
// lines it will write or read.
inline constexpr std::ptrdiff_t prefetch_lead = 256;

// Asks for the lines that column x + prefetch_lead of a row of 2 x 2 blocks will
// be written to, in its top and bottom rows, while that column lies inside
// the row: nothing is asked past a row's end.
inline void prefetch_2x_blocks(pixel* top, pixel* bottom, std::ptrdiff_t x, std::ptrdiff_t width) {
    if (x + prefetch_lead >= width) return;
    __builtin_prefetch(top + 2 * (x + prefetch_lead), 1, 3);
    __builtin_prefetch(bottom + 2 * (x + prefetch_lead), 1, 3);
}

// Asks for the line that column x + prefetch_lead of a source row lies in,
// while it lies inside the row. For a row that is read first only where a
// vector's tests call for it, in runs the processor's own prefetch does not
// follow.
inline void prefetch_source_row(const pixel* row, std::ptrdiff_t x, std::ptrdiff_t width) {
    if (x + prefetch_lead >= width) return;
    __builtin_prefetch(row + x + prefetch_lead, 0, 3);
}

}  // namespace mervalo::simd
