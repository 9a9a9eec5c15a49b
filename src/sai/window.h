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
// A filter is a type with `reads`, the window columns it uses in each window
// row, and `decide`, which turns a window into a block. The window slides
// along the row and loads only the columns in `reads`, so every filter reads
// exactly its own region of the source and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/pixel.h"
#include "sai/averages.h"

namespace mervalo {

struct sai_window {
    pixel a0, a1, a2, a3;
    pixel b0, b1, b2, b3;
    pixel c0, c1, c2, c3;
    pixel d0, d1, d2, d3;
};

// Cells (0,0), (0,1), (1,0) and (1,1) of a pixel's block.
struct sai_block {
    pixel top_left, top_right, bottom_left, bottom_right;
};

// Window columns first..last (0 is column x-1, 3 is x+2) of one window row.
struct column_span {
    int first, last;
};

// The window columns a filter reads in rows a, b, c and d.
struct sai_footprint {
    column_span rows[4];
};

// The diagonal vote over the four probe pairs of the outer ring that flank
// the core: pairs solid in Y count +1, pairs solid in X count -1.
constexpr int diagonal_vote(const sai_window& w, pixel X, pixel Y) {
    return pair_vote(X, Y, w.b0, w.a1) + pair_vote(X, Y, w.b3, w.a2) + pair_vote(X, Y, w.c0, w.d1) +
           pair_vote(X, Y, w.c3, w.d2);
}

// The window of one row's current pixel, moved one column at a time. Positions
// outside the filter's footprint are never loaded and stay 0.
template <class Filter>
class sliding_window {
public:
    // The window of pixel 0; rows holds rows y-1, y, y+1 and y+2.
    explicit sliding_window(const pixel* const rows[4]) : rows_(rows) {
        for (int r = 0; r < 4; ++r) {
            const column_span span = Filter::reads.rows[r];
            for (int k = span.first; k <= span.last; ++k) cells_[r][k] = rows_[r][k - 1];
        }
    }

    // Moves to pixel x from pixel x-1: one new column enters on the right.
    void advance_to(std::ptrdiff_t x) {
        for (int r = 0; r < 4; ++r) {
            const column_span span = Filter::reads.rows[r];
            for (int k = span.first; k < span.last; ++k) cells_[r][k] = cells_[r][k + 1];
            cells_[r][span.last] = rows_[r][x - 1 + span.last];
        }
    }

    sai_window window() const {
        const pixel (&c)[4][4] = cells_;
        return {c[0][0], c[0][1], c[0][2], c[0][3], c[1][0], c[1][1], c[1][2], c[1][3],
                c[2][0], c[2][1], c[2][2], c[2][3], c[3][0], c[3][1], c[3][2], c[3][3]};
    }

private:
    const pixel* const* rows_;
    pixel cells_[4][4] = {};
};

// Decides and writes the blocks of one source row of at least one pixel.
template <class Filter>
void sai_row(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width) {
    sliding_window<Filter> window(rows);
    for (std::ptrdiff_t x = 0;;) {
        const sai_block b = Filter::decide(window.window());
        top[2 * x] = b.top_left;
        top[2 * x + 1] = b.top_right;
        bottom[2 * x] = b.bottom_left;
        bottom[2 * x + 1] = b.bottom_right;
        if (++x == width) return;
        window.advance_to(x);
    }
}

// The frame function of a SaI-family filter.
template <class Filter>
void render_sai(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                std::uint32_t width, std::uint32_t height) {
    // A zero width reads nothing, not even the first window of a row.
    if (width == 0) return;
    const std::ptrdiff_t ps = whole_pixels(src_pitch), pd = whole_pixels(dst_pitch);
    for (std::ptrdiff_t y = 0; y < std::ptrdiff_t{height}; ++y) {
        const pixel* const rows[4] = {row_at(src, ps, y - 1), row_at(src, ps, y), row_at(src, ps, y + 1),
                                      row_at(src, ps, y + 2)};
        pixel* top = row_at(dst, pd, 2 * y);
        sai_row<Filter>(top, row_at(top, pd, 1), rows, width);
    }
}

}  // namespace mervalo
