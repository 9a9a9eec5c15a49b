// The block writers of every HQ filter: for each pattern of a rule table, one
// function with the blends (and the tests) of all of the block's cells built
// in, so that a block costs one dispatch on its pattern.
//
// A writer reads through a window: w[n] is the value named n (one pixel, or
// one pixel per lane of a vector), w.blend<B>(a, b, c) the blend of weights B,
// w.choose<X, Y>(different, similar) picks by the test of the neighbours X and
// Y, and w.store(out, x, cells) writes the cells of the block at column x.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "hq/rules.h"
#include "hq/blend.h"
#include "pixel/pixel.h"

namespace mervalo::hq {

// The blend of pixels by its weights: a copy of the first operand, or the
// weighted sum of the two lanes of the word, with the shortcut where the
// blend has one.
template <blend_weights B>
[[gnu::always_inline]] inline pixel blend_pixels(pixel a, pixel b, pixel c) {
    if constexpr (B.shift == 0) {
        return a;
    } else {
        const pixel value = lanes::blend<B.shift, B.of[0], B.of[1], B.of[2]>(a, b, c);
        if constexpr (B.shortcut) return a == b && (B.of[2] == 0 || b == c) ? a : value;
        else return value;
    }
}

// The writers over plain windows; every vector region includes them again for
// its own windows.
#include "hq/cell_writers.h"

// The cells of one block, in row order, at column x of the destination rows
// of a block row: the scale follows from the number of cells.
template <std::size_t Cells>
inline void store_block(pixel* const out[3], std::ptrdiff_t x, const pixel (&cells)[Cells]) {
    constexpr std::size_t scale = Cells == 4 ? 2 : 3;
    static_assert(scale * scale == Cells);
    for (std::size_t r = 0; r < scale; ++r)
        for (std::size_t c = 0; c < scale; ++c) out[r][std::ptrdiff_t(scale) * x + std::ptrdiff_t(c)] = cells[scale * r + c];
}

// One neighbourhood of pixels, two of which are tested by the filter's test
// `Classes::differs`; filters whose rules have no tests need none.
template <class Classes>
struct pixel_window {
    const neighbourhood& pixels;
    [[gnu::always_inline]] pixel operator[](neighbour n) const { return pixels[n]; }
    template <blend_weights B>
    [[gnu::always_inline]] static pixel blend(pixel a, pixel b, pixel c) {
        return blend_pixels<B>(a, b, c);
    }
    template <neighbour First, neighbour Second>
    [[gnu::always_inline]] pixel choose(pixel different, pixel similar) const {
        return Classes::differs(pixels[First], pixels[Second]) ? different : similar;
    }
    template <std::size_t Cells>
    static void store(pixel* const out[3], std::ptrdiff_t x, const pixel (&cells)[Cells]) {
        store_block(out, x, cells);
    }
};

}  // namespace mervalo::hq
