// The span worker of HQ2x and HQ2xS: the blocks of the columns whose
// neighbours can be read directly, the caller finishing the edge columns
// with the plain block. The patterns of a piece of the row are found eight at
// a time; a group of eight whose whole surroundings are one colour is written
// as copies. Four pixels that share a pattern (gradients, regular dithers)
// take the block writer of that pattern over vectors, which fills four blocks
// at once; any other pixel is one blend with per-cell weights looked up by its
// pattern, so busy content costs no unpredictable dispatch.
#pragma once

#if defined(__SSE2__) && !defined(MERVALO_NO_SIMD)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hq/block_writer.h"
#include "hq/lane_blends.h"
#include "hq/rules.h"
#include "hq/vector.h"
#include "hq/vector_patterns.h"
#include "hq/weighted_blocks.h"
#include "pixel/pixel.h"

namespace mervalo::hq::sse2 {

// out[0..7] = a0 b0 a1 b1 a2 b2 a3 b3.
inline void store_pairs(pixel* out, vec a, vec b) {
    store(out, interleave_low32(a, b));
    store(out + 4, interleave_high32(a, b));
}

// The neighbourhoods of the four pixels at columns x to x + 3 of the rows
// in[1] to in[3] as a block writer reads them, one vector per name; `pairs`
// holds each pixel's answers to the corner-pair tests in its lane. The rows
// are reached through the row worker's array, so that making a window stores
// no pointer that the writer reads back at once.
struct four_pixels {
    const pixel* const* in;
    std::ptrdiff_t x;
    vec pairs;

    [[gnu::always_inline]] vec operator[](neighbour n) const {
        switch (n) {
            case NW: return load(in[1] + x - 1);
            case N: return load(in[1] + x);
            case NE: return load(in[1] + x + 1);
            case W: return load(in[2] + x - 1);
            case E: return load(in[2] + x + 1);
            case SW: return load(in[3] + x - 1);
            case S: return load(in[3] + x);
            case SE: return load(in[3] + x + 1);
            case C: break;
        }
        return load(in[2] + x);
    }
    template <blend_weights B>
    [[gnu::always_inline]] static vec blend(vec a, vec b, vec c) {
        return blend_lanes<B>(a, b, c);
    }
    template <neighbour First, neighbour Second>
    [[gnu::always_inline]] vec choose(vec different, vec similar) const {
        return select(equal32(pairs & splat32(tested_pair_bit<First, Second>()), zero()), similar, different);
    }
    static void store(pixel* const out[3], std::ptrdiff_t x, const vec (&cells)[4]) {
        store_pairs(out[0] + 2 * x, cells[0], cells[1]);
        store_pairs(out[1] + 2 * x, cells[2], cells[3]);
    }
};

using piece_classifier = void (*)(const pixel* above, const pixel* current, const pixel* below,
                                  std::ptrdiff_t count, piece_patterns& out);

// The blocks of columns [first, end) of the rows in[1] to in[3]; columns
// first - 1 to end + 1 are read.
template <const auto& Rules, piece_classifier Classify>
void write_span(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t first, std::ptrdiff_t end) {
    const pixel *const above = in[1], *const current = in[2], *const below = in[3];
    pixel *const top = out[0], *const bottom = out[1];
    for (std::ptrdiff_t start = first; start < end; start += piece) {
        const std::ptrdiff_t count = std::min(piece, end - start);
        piece_patterns classes;
        Classify(above + start, current + start, below + start, count, classes);
        const auto one = [&](std::ptrdiff_t i) {
            const std::ptrdiff_t x = start + i;
            write_weighted_2x<Rules>(above + x, current + x, below + x, classes.pattern[i], classes.pairs[i],
                                     top + 2 * x, bottom + 2 * x);
        };
        std::ptrdiff_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const std::ptrdiff_t x = start + i;
            if (classes.flat[i / 8]) {
                const vec colour = load(current + x) & splat32(0x00FFFFFFu);
                store_pairs(top + 2 * x, colour, colour);
                store_pairs(bottom + 2 * x, colour, colour);
                continue;
            }
            const std::uint8_t pattern = classes.pattern[i];
            std::uint32_t four;
            std::memcpy(&four, classes.pattern + i, 4);
            if (four == pattern * 0x01010101u) {
                std::uint32_t pairs;
                std::memcpy(&pairs, classes.pairs + i, 4);
                const vec lanes = interleave_low16(interleave_low8(from_word(pairs), zero()), zero());
                block_writers<Rules, four_pixels>[pattern](four_pixels{in, x, lanes}, out, x);
                continue;
            }
            for (std::ptrdiff_t k = i; k < i + 4; ++k) one(k);
        }
        for (; i < count; ++i) one(i);
    }
}

}  // namespace mervalo::hq::sse2

#endif
