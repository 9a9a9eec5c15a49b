// The fast row of HQ3x and HQ3xS: four neighbourhoods at a time wherever
// their columns x - 1 to x + 4 lie in the image, the edge columns and the
// rest of the row with the plain block. The nine positions of four pixels are
// loaded as nine vectors, one lane per pixel, and classified together. Where
// all four neighbourhoods are one colour the blocks are copies, stored as
// vectors; other groups go to the filter's way of writing four blocks.
#pragma once

#if defined(__SSE2__) && !defined(MERVALO_NO_SIMD)

#include <cstddef>
#include <cstdint>

#include "hq/block_writer.h"
#include "hq/rows.h"
#include "hq/rules.h"
#include "hq/vector.h"
#include "hq/vector_patterns.h"
#include "hq/weighted_blocks.h"
#include "pixel/pixel.h"

namespace mervalo::hq::sse2 {

// The nine positions of four neighbourhoods in neighbour order, four lanes
// each, and each lane's answers to the corner-pair tests.
struct lanes_of_four {
    alignas(16) pixel pixels[9][4];
    alignas(16) std::uint32_t pairs[4];
};

// One lane of a group as a block writer reads it.
struct lane_window {
    const lanes_of_four& group;
    unsigned lane;
    [[gnu::always_inline]] pixel operator[](neighbour n) const { return group.pixels[n][lane]; }
    template <blend_weights B>
    [[gnu::always_inline]] static pixel blend(pixel a, pixel b, pixel c) {
        return blend_pixels<B>(a, b, c);
    }
    template <neighbour First, neighbour Second>
    [[gnu::always_inline]] pixel choose(pixel different, pixel similar) const {
        return group.pairs[lane] & tested_pair_bit<First, Second>() ? different : similar;
    }
    template <std::size_t Cells>
    static void store(pixel* const out[3], std::ptrdiff_t x, const pixel (&cells)[Cells]) {
        store_block(out, x, cells);
    }
};

// Loads the nine positions of the pixels at columns x to x + 3 into `group`
// and v (columns x - 1 to x + 4 are read) and returns the lanes whose
// neighbourhood is one colour, every word equal to the centre's.
inline vec load_group(lanes_of_four& group, vec (&v)[9], const pixel* above, const pixel* current,
                      const pixel* below, std::ptrdiff_t x) {
    v[NW] = load(above + x - 1), v[N] = load(above + x), v[NE] = load(above + x + 1);
    v[W] = load(current + x - 1), v[C] = load(current + x), v[E] = load(current + x + 1);
    v[SW] = load(below + x - 1), v[S] = load(below + x), v[SE] = load(below + x + 1);
    vec flat = splat32(~0u);
    for (unsigned n = NW; n <= C; ++n) {
        store_aligned(group.pixels[n], v[n]);
        flat &= equal32(v[n], v[C]);
    }
    return flat;
}

// The blocks of four one-colour neighbourhoods: each of the three rows is
// c0 c0 c0 c1 | c1 c1 c2 c2 | c2 c3 c3 c3.
inline void write_flat(vec centre, pixel* const out[3], std::ptrdiff_t x) {
    const vec first = lanes<0, 0, 0, 1>(centre), second = lanes<1, 1, 2, 2>(centre),
              third = lanes<2, 3, 3, 3>(centre);
    for (int r = 0; r < 3; ++r) {
        pixel* const row = out[r] + 3 * x;
        store(row, first);
        store(row + 4, second);
        store(row + 8, third);
    }
}

// Each lane's block by the block writer of its pattern; a one-colour lane is
// copied without a dispatch.
template <const auto& Rules>
struct dispatched_blocks {
    static void write(const lanes_of_four& group, const vec (&)[9], const std::uint32_t (&patterns)[4],
                      unsigned flat, pixel* const out[3], std::ptrdiff_t x) {
        for (unsigned lane = 0; lane < 4; ++lane) {
            if (flat >> lane & 1) {
                const pixel c = group.pixels[C][lane];
                const pixel copies[9] = {c, c, c, c, c, c, c, c, c};
                store_block(out, x + lane, copies);
            } else {
                block_writers<Rules, lane_window>[patterns[lane]](lane_window{group, lane}, out, x + lane);
            }
        }
    }
};

// The four blocks blended together by the weights of their patterns.
template <const auto& Rules>
struct weighted_blocks {
    static void write(const lanes_of_four&, const vec (&v)[9], const std::uint32_t (&patterns)[4], unsigned,
                      pixel* const out[3], std::ptrdiff_t x) {
        write_weighted_3x<Rules>(v, patterns, out, x);
    }
};

using lane_classifier = lane_classes (*)(const vec (&v)[9]);

template <class Classes, const auto& Rules, lane_classifier Classify, class Blocks>
void fast_row_3x(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    if (width < 6) return plain_row<Classes, Rules, columns::clamped>(out, in, width);
    const pixel *const above = in[1], *const current = in[2], *const below = in[3];
    plain_block<Classes, Rules>(out, in, 0, 0, 1);
    std::ptrdiff_t x = 1;
    lanes_of_four group;
    vec v[9];
    for (; x + 4 < width; x += 4) {
        const unsigned flat = mask32(load_group(group, v, above, current, below, x));
        if (flat == 0xF) {
            write_flat(v[C], out, x);
            continue;
        }
        const lane_classes classes = Classify(v);
        alignas(16) std::uint32_t patterns[4];
        store_aligned(patterns, classes.patterns);
        if constexpr (has_tests(Rules)) store_aligned(group.pairs, classes.pairs);
        Blocks::write(group, v, patterns, flat, out, x);
    }
    for (; x < width - 1; ++x) plain_block<Classes, Rules>(out, in, x, x - 1, x + 1);
    plain_block<Classes, Rules>(out, in, width - 1, width - 2, width - 1);
}

}  // namespace mervalo::hq::sse2

#endif
