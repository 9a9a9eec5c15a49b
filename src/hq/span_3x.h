// The walk of a row of HQ3x and HQ3xS: a vector of neighbourhoods at a time
// wherever their columns x - 1 to x + lanes lie in the image, the edge
// columns and the rest of the row with the plain block. The nine positions of
// the pixels are loaded as nine vectors, one lane per pixel. Where all the
// neighbourhoods are one colour the blocks are copies, stored as vectors;
// other vectors go to the blocks of byte_blocks_3x.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hq/block_writer.h"
#include "hq/neighbours.h"
#include "hq/rows.h"
#include "hq/rules.h"
#include "hq/lane_blends.h"
#include "hq/patterns_3x.h"
#include "hq/vector_blocks.h"
#include "hq/weighted_blocks.h"
#include "simd/vector.h"
#include "simd/walk.h"

MERVALO_VECTOR_BEGIN
namespace hq {

using namespace ::mervalo::hq;

// Loads the nine positions of the pixels at columns x to x + lanes - 1 into
// v (columns x - 1 to x + lanes are read), and returns the lanes whose
// neighbourhood is one colour, every word equal to the centre's.
inline vec load_positions(vec (&v)[9], const pixel* above, const pixel* current, const pixel* below,
                          std::ptrdiff_t x) {
    v[NW] = load(above + x - 1), v[N] = load(above + x), v[NE] = load(above + x + 1);
    v[W] = load(current + x - 1), v[C] = load(current + x), v[E] = load(current + x + 1);
    v[SW] = load(below + x - 1), v[S] = load(below + x), v[SE] = load(below + x + 1);
    vec flat = splat(~0u);
    for (unsigned n = NW; n < C; ++n) flat = flat & equal(v[n], v[C]);
    return flat;
}

using lane_classifier = lane_classes (*)(const vec (&v)[9]);

// Where the vectors of a row of `width` columns end: they start at column 1
// and read one column past their last.
constexpr std::ptrdiff_t vectors_end_3x(std::ptrdiff_t width) {
    return 1 + (width - 2) / vec::lanes * vec::lanes;
}

// Walks the vector columns of [first, end), a whole number of vectors,
// calling vector(streaming, x) for x to x + lanes - 1, as for_each_vector:
// with Streaming, the runs of vectors from the first column whose blocks
// start cache lines write with streaming stores, and the columns before and
// after the runs are vectors with plain stores, the last of them overlapping
// the one before where those columns do not fill whole vectors (its blocks
// are written twice, alike). Where the runs would leave fewer columns than a
// vector on a side, they start or stop one run later or earlier.
template <bool Streaming, class Vector>
[[gnu::always_inline]] inline void for_each_vector_3x(pixel* const out[3], std::ptrdiff_t first, std::ptrdiff_t end,
                                                      Vector vector) {
    constexpr std::ptrdiff_t lanes = vec::lanes;
    if constexpr (!Streaming) {
        for (std::ptrdiff_t x = first; x < end; x += lanes) vector(std::false_type{}, x);
    } else {
        const auto plain = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
            if (from == to) return;
            for (std::ptrdiff_t x = from; x < to - lanes; x += lanes) vector(std::false_type{}, x);
            vector(std::false_type{}, to - lanes);
        };
        constexpr std::ptrdiff_t run = streaming_columns<3>(lanes);
        const std::ptrdiff_t aligned = first_streaming_column<3>(out, first);
        const std::ptrdiff_t start = aligned > first && aligned < first + lanes ? aligned + run : aligned;
        std::ptrdiff_t stop = start + (end - start) / run * run;
        if (stop < end && stop > end - lanes) stop -= run;
        if (aligned < 0 || stop <= start) return plain(first, end);
        plain(first, start);
        for (std::ptrdiff_t x = start; x < stop; x += lanes) vector(std::true_type{}, x);
        plain(stop, end);
    }
}

// The vectors of columns [first, end), a whole number of them: those whose
// neighbourhoods are all one colour as copies, every other one by
// blocks(v, x, streaming). Such a vector's columns are all that colour, so
// its blocks are stores of its centre.
template <bool Streaming, class Blocks>
void walk_vectors_3x(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t first, std::ptrdiff_t end,
                     Blocks blocks) {
    constexpr std::ptrdiff_t lanes = vec::lanes;
    const pixel *const above = in[1], *const current = in[2], *const below = in[3];
    for_each_vector_3x<Streaming>(out, first, end, [&](auto streaming, std::ptrdiff_t x) {
        vec v[9];
        if (all_lanes(load_positions(v, above, current, below, x))) {
            // Vector stores may alias anything, the rows' pointers too: all are read first.
            const vec colour = v[C];
            pixel* const blocks_of[3] = {out[0] + 3 * x, out[1] + 3 * x, out[2] + 3 * x};
            for (pixel* const row : blocks_of)
                for (std::ptrdiff_t k = 0; k < 3 * lanes; k += lanes) store<streaming>(row + k, colour);
            return;
        }
        blocks(v, x, streaming);
    });
}

// The columns the vectors leave, by the plain block: the first, and those
// from `end` on.
template <class Classes, const auto& Rules>
void left_edge_3x(pixel* const out[3], const pixel* const in[5]) {
    plain_block<Classes, Rules>(out, in, 0, 0, 1);
}
template <class Classes, const auto& Rules>
void right_edge_3x(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t end, std::ptrdiff_t width) {
    for (std::ptrdiff_t x = end; x < width - 1; ++x) plain_block<Classes, Rules>(out, in, x, x - 1, x + 1);
    plain_block<Classes, Rules>(out, in, width - 1, width - 2, width - 1);
}

// The row: its vectors, then `after_vectors()`, and the edge columns.
template <class Classes, const auto& Rules, class Blocks, class AfterVectors>
void walk_row_3x(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width, Blocks blocks,
                 AfterVectors after_vectors) {
    if (width < vec::lanes + 2) return plain_row<Classes, Rules, columns::clamped>(out, in, width);
    const std::ptrdiff_t end = vectors_end_3x(width);
    left_edge_3x<Classes, Rules>(out, in);
    walk_vectors_3x<false>(out, in, 1, end, blocks);
    after_vectors();
    right_edge_3x<Classes, Rules>(out, in, end, width);
}

}  // namespace hq
MERVALO_VECTOR_END
