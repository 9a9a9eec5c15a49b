// The span worker of HQ2x and HQ2xS: the blocks of the columns whose
// neighbours can be read directly, the caller finishing the edge columns
// with the plain block; over a frame, in strips whose rows hand what they
// found down to the next. The patterns of a piece of the row are found a
// group at a time; a group whose whole surroundings are one colour is
// written as copies. Where bytes multiply, every other vector is blended from
// one word per cell and pixel (byte_blocks_2x.h). Elsewhere a vector of
// pixels that share a pattern (gradients, regular dithers) takes the block
// writer of that pattern over vectors, which fills their blocks at once, and
// any other pixel is one blend with per-cell weights looked up by its pattern
// and its answers to the corner-pair tests, so busy content costs no
// unpredictable dispatch.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "hq/neighbours.h"
#include "hq/rules.h"
#include "hq/weights.h"
#include "hq/byte_blocks_2x.h"
#include "hq/lane_blends.h"
#include "hq/patterns_2x.h"
#include "hq/vector_blocks.h"
#include "hq/weighted_blocks.h"
#include "pixel/frame_walk.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN
namespace hq {

using namespace ::mervalo::hq;

// The neighbourhoods of the pixels at columns x to x + lanes - 1 of the rows
// in[1] to in[3] as a block writer reads them, one vector per name; `pairs`
// holds each pixel's answers to the corner-pair tests in its lane. The rows
// are reached through the row worker's array, so that making a window stores
// no pointer that the writer reads back at once. Streaming: the blocks are
// stored with streaming stores.
template <bool Streaming>
struct vector_window {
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
        return select(equal(pairs & splat(tested_pair_bit<First, Second>()), splat(0)), similar, different);
    }
    static void store(pixel* const out[3], std::ptrdiff_t x, const vec (&cells)[4]) {
        store_pairs<Streaming>(out[0] + 2 * x, cells[0], cells[1]);
        store_pairs<Streaming>(out[1] + 2 * x, cells[2], cells[3]);
    }
};

// True when the vector's pixels from p on share one pattern: their pattern
// bytes, read as words of up to eight, repeat the first.
inline bool one_pattern(const std::uint8_t* p) {
    constexpr std::size_t bytes = std::size_t(vec::lanes), per_word = bytes < 8 ? bytes : 8;
    using word = std::conditional_t<per_word == 8, std::uint64_t,
                                    std::conditional_t<per_word == 4, std::uint32_t, std::uint8_t>>;
    static_assert(sizeof(word) == per_word && bytes % per_word == 0);
    const word repeated = word(p[0]) * word(~word{0} / 0xFF);
    for (std::size_t at = 0; at < bytes; at += per_word) {
        word patterns;
        std::memcpy(&patterns, p + at, sizeof patterns);
        if (patterns != repeated) return false;
    }
    return true;
}

// The blocks of columns [start, start + count) of the rows in[1] to in[3],
// classified as `classes`, as write_piece writes them. Without Bits24_31 no
// pixel of in[2] in the vectors has any of bits 24-31 (any_bits_24_31).
template <const auto& Rules, bool Streaming, bool Bits24_31>
[[gnu::always_inline]] inline std::ptrdiff_t write_classified(pixel* const out[3], const pixel* const in[5],
                                                              std::ptrdiff_t start, std::ptrdiff_t count,
                                                              piece_patterns& classes) {
    constexpr std::ptrdiff_t lanes = vec::lanes;
    const pixel *const above = in[1], *const current = in[2], *const below = in[3];
    pixel *const top_row = out[0], *const bottom_row = out[1];
    const auto weighted = [&](auto streaming, std::ptrdiff_t i) {
        const std::ptrdiff_t x = start + i;
        write_weighted_2x<Rules, streaming>(above + x, current + x, below + x, classes.pattern + i,
                                            classes.pairs + i, top_row + 2 * x, bottom_row + 2 * x);
    };
    std::ptrdiff_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const std::ptrdiff_t x = start + i;
        // A flat group starts at a multiple of group_pixels: all its cells are one word.
        if (i % group_pixels == 0 && classes.flat[i / group_pixels]) {
            const vec colour = splat(current[x] & 0x00FFFFFFu);
            for (std::ptrdiff_t k = 0; k < 2 * group_pixels; k += lanes) {
                store<Streaming>(top_row + 2 * x + k, colour);
                store<Streaming>(bottom_row + 2 * x + k, colour);
            }
            i += group_pixels - lanes;
            continue;
        }
        // One lane always shares its pattern: the one-lane rows take the weights.
        if constexpr (lanes > 1 && !multiplies_bytes<vec>) {
            if (one_pattern(classes.pattern + i)) {
                const vector_window<Streaming> window{in, x, load_widened8(classes.pairs + i)};
                block_writers<Rules, vector_window<Streaming>>[classes.pattern[i]](window, out, x);
                continue;
            }
        }
        // The cells' words are looked up where they are blended, so that the
        // loads of the lookup overlap the arithmetic of the blends.
        if constexpr (multiplies_bytes<vec>) {
            vec words[4];
            cell_words_2x<Rules>(classes.word_row + i, words);
            write_byte_weighted_2x<Streaming, Bits24_31>(out, in, x, words);
        } else
            for (std::ptrdiff_t k = i; k < i + lanes; k += quad_groups) weighted(std::bool_constant<Streaming>{}, k);
    }
    if constexpr (multiplies_bytes<vec>) split_word_rows<answers_2x<Rules>>(classes, i, count);
    for (; i + quad_groups <= count; i += quad_groups) weighted(std::false_type{}, i);
    return start + i;
}

// The blocks of columns [start, start + count) of the rows in[1] to in[3],
// at most a piece, reading columns start - 1 to start + count + 1, but for
// fewer than quad_groups columns at the end: returns the first column not
// written. `rows`, whose row is started, classifies them as its piece k.
// Streaming: the vectors' blocks are stored with streaming stores, the
// piece's blocks starting a cache line, and the blocks after the last vector
// with plain stores, as the columns after the piece are.
template <const auto& Rules, bool Streaming, class Rows>
std::ptrdiff_t write_piece(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t start, std::ptrdiff_t count,
                           Rows& rows, std::ptrdiff_t k) {
    const pixel *const above = in[1], *const current = in[2], *const below = in[3];
    piece_patterns classes;
    rows.classify(k, above + start, current + start, below + start, count, classes);
    if constexpr (multiplies_bytes<vec>)
        if (!any_bits_24_31<vec>(current + start, count))
            return write_classified<Rules, Streaming, false>(out, in, start, count, classes);
    return write_classified<Rules, Streaming, true>(out, in, start, count, classes);
}

// The blocks of columns [first, end) of one row, a piece at a time, reading
// columns first - 1 to end + 1, but for fewer than quad_groups columns at
// the end: returns the first column not written.
template <const auto& Rules, template <std::ptrdiff_t> class Rows>
std::ptrdiff_t write_span(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t first, std::ptrdiff_t end) {
    Rows<1> rows;
    for (std::ptrdiff_t start = first; start < end; start += piece) {
        const std::ptrdiff_t count = std::min(piece, end - start);
        rows.start_row(in[1] + start, in[2] + start, in[3] + start, count, true);
        const std::ptrdiff_t written = write_piece<Rules, false>(out, in, start, count, rows, 0);
        if (written < start + count) return written;
    }
    return end;
}

// Where a frame's strips end: whole groups of quad_groups from `first`, so
// that every piece is written to its end.
constexpr std::ptrdiff_t strips_end(std::ptrdiff_t first, std::ptrdiff_t end) {
    return first + (end - first) / quad_groups * quad_groups;
}

// The columns [first, end) of a frame, first < end = strips_end(first, end),
// in strips of strip_pieces pieces that carry each row's classification
// down to the next; `edges(out, in, left, right)` writes the other columns
// of a row, on the left or on the right. Streaming: the pieces' vectors are
// stored with streaming stores, the blocks of column `first` starting cache
// lines in every row; the caller orders them (render_streaming_where_large).
template <std::ptrdiff_t Scale, source_rows Seen, const auto& Rules, template <std::ptrdiff_t> class Rows,
          class Edges>
void write_frame_in_strips(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t height,
                           std::ptrdiff_t first, std::ptrdiff_t end, bool streaming, Edges edges) {
    Rows<strip_pieces> rows(layout.source_row);
    const auto walk = [&](auto streams) {
        walk_frame_in_strips<Scale, Seen>(layout, src, dst, height, first, end, strip_pieces * piece,
                                          [&](pixel* const out[3], const pixel* const in[5], std::ptrdiff_t x,
                                              std::ptrdiff_t count, bool top) {
            rows.start_row(in[1] + x, in[2] + x, in[3] + x, count, top);
            for (std::ptrdiff_t k = 0; k * piece < count; ++k)
                write_piece<Rules, streams>(out, in, x + k * piece, std::min(piece, count - k * piece), rows, k);
            if (x == first || x + count == end) edges(out, in, x == first, x + count == end);
        });
    };
    if (streaming) walk(std::true_type{});
    else walk(std::false_type{});
}

}  // namespace hq
MERVALO_VECTOR_END
