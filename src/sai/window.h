// The traversal shared by the SaI family. Each source pixel is decided from
// the 4 x 4 window of columns x-1..x+2 and rows y-1..y+2, read through the
// caller's margin without clamping:
//
//          x-1  x   x+1 x+2
//   y-1    a0   a1  a2  a3
//   y      b0   b1  b2  b3     b1 is the current pixel; the core b1 b2 / c1 c2
//   y+1    c0   c1  c2  c3     is what its 2 x 2 block covers.
//   y+2    d0   d1  d2  d3
//
// A filter is a type with `reads`, the outer columns it uses in each window
// row, and `decide`, which turns a window into a block. Only the positions in
// `reads` are ever loaded, so every filter reads exactly its own region of the
// source and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/frame_walk.h"
#include "pixel/pixel.h"
#include "sai/averages.h"
#include "simd/targets.h"

namespace mervalo {

// The window of a pixel, or of a vector of neighbouring pixels when Value is
// a vector.
template <class Value>
struct window_of {
    Value a0, a1, a2, a3;
    Value b0, b1, b2, b3;
    Value c0, c1, c2, c3;
    Value d0, d1, d2, d3;
};

// Cells (0,0), (0,1), (1,0) and (1,1) of a pixel's block, or of a vector of
// blocks.
template <class Value>
struct block_of {
    Value top_left, top_right, bottom_left, bottom_right;
};

using sai_window = window_of<pixel>;
using sai_block = block_of<pixel>;

// Which of the outer columns x-1 and x+2 a filter reads in one window row;
// columns x and x+1 are read in every row.
struct row_reach {
    bool left, right;
};

inline constexpr row_reach whole_row{true, true}, inner_columns{false, false};

// The reach of a filter in window rows a, b, c and d.
struct sai_footprint {
    row_reach a, b, c, d;
};

// The diagonal vote over the four probe pairs of the outer ring that flank
// the core: pairs solid in Y count +1, pairs solid in X count -1.
constexpr int diagonal_vote(const sai_window& w, pixel X, pixel Y) {
    return pair_vote(X, Y, w.b0, w.a1) + pair_vote(X, Y, w.b3, w.a2) + pair_vote(X, Y, w.c0, w.d1) +
           pair_vote(X, Y, w.c3, w.d2);
}

// One window row p0..p3 (columns x-1..x+2 of one source row), loaded for
// pixel 0, or moved on to pixel x from pixel x-1 with one new column entering.
// The outer columns are touched only where the filter reads them.
template <bool Left, bool Right>
inline void load_row(pixel& p0, pixel& p1, pixel& p2, pixel& p3, const pixel* row) {
    if constexpr (Left) p0 = row[-1];
    p1 = row[0];
    p2 = row[1];
    if constexpr (Right) p3 = row[2];
}

template <bool Left, bool Right>
inline void slide_row(pixel& p0, pixel& p1, pixel& p2, pixel& p3, const pixel* row, std::ptrdiff_t x) {
    if constexpr (Left) p0 = p1;
    p1 = p2;
    if constexpr (Right) {
        p2 = p3;
        p3 = row[x + 2];
    } else {
        p2 = row[x + 1];
    }
}

// Decides and writes the blocks of one source row: the row worker of a
// filter, reading in[1..4] (rows y-1 to y+2). The window slides along the
// row, so each step loads one new column; positions the filter does not read
// stay 0.
template <class Filter>
void sai_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    // A zero width reads nothing, not even the first window of the row.
    if (width <= 0) return;
    constexpr sai_footprint f = Filter::reads;
    sai_window w{};
    load_row<f.a.left, f.a.right>(w.a0, w.a1, w.a2, w.a3, in[1]);
    load_row<f.b.left, f.b.right>(w.b0, w.b1, w.b2, w.b3, in[2]);
    load_row<f.c.left, f.c.right>(w.c0, w.c1, w.c2, w.c3, in[3]);
    load_row<f.d.left, f.d.right>(w.d0, w.d1, w.d2, w.d3, in[4]);
    for (std::ptrdiff_t x = 0;;) {
        const sai_block b = Filter::decide(w);
        out[0][2 * x] = b.top_left;
        out[0][2 * x + 1] = b.top_right;
        out[1][2 * x] = b.bottom_left;
        out[1][2 * x + 1] = b.bottom_right;
        if (++x == width) return;
        slide_row<f.a.left, f.a.right>(w.a0, w.a1, w.a2, w.a3, in[1], x);
        slide_row<f.b.left, f.b.right>(w.b0, w.b1, w.b2, w.b3, in[2], x);
        slide_row<f.c.left, f.c.right>(w.c0, w.c1, w.c2, w.c3, in[3], x);
        slide_row<f.d.left, f.d.right>(w.d0, w.d1, w.d2, w.d3, in[4], x);
    }
}

// The source rows of a SaI-family filter: the window's rows y-1 to y+2, read
// through the caller's margin.
inline constexpr source_rows sai_source_rows{1, 2, missing_rows::read_margin};

}  // namespace mervalo
