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
#include "pixel/blend.h"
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

template <auto Rule, class Window>
[[gnu::always_inline]] inline auto blended(const Window& w) {
    return w.template blend<weights_of(Rule.kind)>(w[Rule.a], w[Rule.b], w[Rule.c]);
}

// Both candidates of a tested rule are computed and one is chosen: on noisy
// images the answer of a test is a coin toss, and a select costs less than a
// mispredicted branch.
template <auto Rule, class Window>
[[gnu::always_inline]] inline auto cell_value(const Window& w) {
    if constexpr (Rule.tested())
        return w.template choose<Rule.first, Rule.second>(blended<Rule.different>(w), blended<Rule.similar>(w));
    else
        return blended<Rule.similar>(w);
}

template <class Window>
using block_writer = void (*)(const Window&, pixel* const out[3], std::ptrdiff_t x);

// All cells are computed before the first store, so that the stores cannot
// make the compiler read the neighbourhood again.
template <const auto& Rules, class Window, std::size_t Pattern>
void write_block(const Window& w, pixel* const out[3], std::ptrdiff_t x) {
    [&]<std::size_t... Cell>(std::index_sequence<Cell...>) {
        const decltype(w[C]) cells[] = {cell_value<Rules[Pattern][Cell]>(w)...};
        w.store(out, x, cells);
    }(std::make_index_sequence<Rules[Pattern].size()>{});
}

// The block writer of every pattern, indexed by the pattern.
template <const auto& Rules, class Window>
inline constexpr std::array<block_writer<Window>, 256> block_writers =
    []<std::size_t... Pattern>(std::index_sequence<Pattern...>) {
        return std::array<block_writer<Window>, 256>{&write_block<Rules, Window, Pattern>...};
    }(std::make_index_sequence<256>{});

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
