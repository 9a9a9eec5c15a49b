// What vector rows and frames share about walking a row: where streaming
// stores may start, and the pixels left over by the plain row. The walks
// themselves are vector code (simd/vector_walk.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/pixel.h"

namespace mervalo {

// Renders columns `from` to width-1 of a block row with `row`: how a vector
// row finishes the pixels that do not fill a vector.
inline void finish_row(row_worker row, std::ptrdiff_t scale, pixel* const out[3], const pixel* const in[5],
                       std::ptrdiff_t from, std::ptrdiff_t width) {
    if (from == width) return;
    pixel* const rest_out[3] = {out[0] + scale * from, out[1] + scale * from, scale == 3 ? out[2] + 3 * from : nullptr};
    const pixel* rest_in[5];
    for (int r = 0; r < 5; ++r) rest_in[r] = in[r] ? in[r] + from : nullptr;
    row(rest_out, rest_in, width - from);
}

// Streaming stores write whole cache lines of this many bytes, and only
// where no plain store writes part of the same line: a line that both write
// costs far more than either.
inline constexpr std::ptrdiff_t cache_line_bytes = 64;

// The columns a run of streaming stores advances by in a row of blocks of
// Scale pixels: a whole number of vectors of `lanes` pixels and of lines.
template <std::ptrdiff_t Scale>
constexpr std::ptrdiff_t streaming_columns(std::ptrdiff_t lanes) {
    std::ptrdiff_t columns = lanes;
    while (columns * Scale * std::ptrdiff_t(sizeof(pixel)) % cache_line_bytes != 0) columns += lanes;
    return columns;
}

// The first column x from `from` on at which the blocks of every
// destination row start a cache line, where streaming stores may begin;
// -1 where there is none within the columns of a line (destination rows
// that lie apart by other than whole lines). Addresses as integers: the
// columns tried may lie past a narrow row.
template <std::ptrdiff_t Scale>
std::ptrdiff_t first_streaming_column(pixel* const out[3], std::ptrdiff_t from) {
    for (std::ptrdiff_t x = from; x < from + cache_line_bytes / std::ptrdiff_t(sizeof(pixel)); ++x) {
        bool aligned = true;
        for (std::ptrdiff_t r = 0; r < Scale; ++r)
            aligned = aligned && (reinterpret_cast<std::uintptr_t>(out[r]) + std::uintptr_t(Scale * x) * sizeof(pixel)) %
                                         cache_line_bytes == 0;
        if (aligned) return x;
    }
    return -1;
}

}  // namespace mervalo
