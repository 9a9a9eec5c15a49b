// The 2 x 2 blocks of a vector of pixels, one pixel per lane, blended by the
// words of their cells (words_2x_of) where the instruction set multiplies
// bytes: each cell is two multiply-adds of byte pairs per half, C with its
// vertical slot and the diagonal with the horizontal one, as the 3 x 3
// blocks are (byte_blocks_3x.h). Bits 24-31 are weighted by nothing, which
// clears them as every blend must; a copy of C, the weight 16 on C, then
// takes C's back where C has any.
//
// Written over V, which is `vec`, so that a vocabulary without these byte
// operations compiles it uninstantiated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hq/neighbours.h"
#include "hq/weights.h"
#include "hq/byte_blocks_3x.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN
namespace hq {

using namespace ::mervalo::hq;

// The slot of a cell that holds N or S, byte 1 of its words (words_2x_of):
// the top cells share C and N, the bottom cells C and S, so that each row of
// cells interleaves them once.
constexpr unsigned shared_slot(std::size_t cell) { return word_slots_2x(cell)[1]; }
constexpr bool rows_share(neighbour top, neighbour bottom) {
    for (std::size_t cell = 0; cell < 4; ++cell)
        if (slot_neighbours(turns_2x[cell])[shared_slot(cell)] != (cell < 2 ? top : bottom)) return false;
    return true;
}
static_assert(rows_share(N, S));

// The weights of pair Pair (bytes 0-1 or 2-3 of the words: C and the shared
// slot, or the diagonal and the fourth slot) of cell Odd (or 2 + Odd), in the order of interleave_low8
// or interleave_high8 of their operands, from two words a pixel: those of
// cells 0 and 1 (or 2 and 3) of the two pixels that each half of the
// interleave takes (cell_pair_words).
template <unsigned Pair, unsigned Odd>
inline constexpr auto pair_weight_index_2x = [] {
    std::array<pixel, vec::lanes> index{};
    for (std::size_t word = 0; word < index.size(); ++word) {
        const std::size_t pixel_of_pair = word % 4 / 2, word_of_cell = 2 * pixel_of_pair + Odd;
        const pixel first = pixel(4 * word_of_cell + 2 * Pair), second = first + 1;
        // Bits 24-31, the high pair of a pixel's second word, are weighted by nothing.
        index[word] = first | second << 8 | (word % 2 == 0 ? first | second << 8 : 0x8080u) << 16;
    }
    return index;
}();

// The words of the cells 0-1 or 2-3 of the pixels whose bytes the low and
// the high interleave of a pair of operands take.
template <std::size_t Cell, class V>
inline interleaved_pair<V> cell_pair_words(const V (&rows)[4]) {
    if constexpr (Cell < 2) return {interleave_low64(rows[0], rows[1]), interleave_low64(rows[2], rows[3])};
    else return {interleave_high64(rows[0], rows[1]), interleave_high64(rows[2], rows[3])};
}

// The weighted sums of one pair of cell Cell, low and high halves.
template <unsigned Pair, std::size_t Cell, class V>
inline interleaved_pair<V> pair_sums_2x(const interleaved_pair<V>& pair, const interleaved_pair<V>& words) {
    const V index = load(pair_weight_index_2x<Pair, Cell % 2>.data());
    return {multiply_add8(pair.low, shuffle8(words.low, index)), multiply_add8(pair.high, shuffle8(words.high, index))};
}

// Cell `Cell` of the lanes' blocks from the words of its pair of cells, the
// nine positions v and C interleaved with the neighbour of its shared slot.
template <std::size_t Cell, class V>
[[gnu::always_inline]] inline V byte_weighted_cell_2x(const interleaved_pair<V>& words, const V (&v)[9],
                                                      const interleaved_pair<V>& shared) {
    constexpr std::array<neighbour, slots> at = slot_neighbours(turns_2x[Cell]);
    const interleaved_pair<V> centre = pair_sums_2x<0, Cell>(shared, words);
    const interleaved_pair<V> sides =
        pair_sums_2x<1, Cell>(interleaved(v[at[slot_diagonal]], v[at[word_slots_2x(Cell)[3]]]), words);
    return narrow16_within_halves(shift_right16<4>(add16(centre.low, sides.low)),
                                  shift_right16<4>(add16(centre.high, sides.high)));
}

// rows[j] holds in group g (a 128-bit part) the four cell words of lane
// 4g + j, for the lanes whose rows of words lie word_row[lane] bytes into the
// table (piece_patterns).
template <const auto& Rules, class V>
inline void cell_words_2x(const std::int16_t* word_row, V (&rows)[4]) {
    static_assert(weights_cover(Rules, turns_2x) && copies_by_centre_weight(Rules, turns_2x));
    static constexpr const auto& table = words_2x_of<Rules>;
    static_assert(sizeof(table[0]) == 16 && vec::lanes == 4 * quad_groups);
    const auto* const bytes = reinterpret_cast<const unsigned char*>(table.data());
    for (std::size_t j = 0; j < 4; ++j)
        rows[j] = load_quads([&](std::ptrdiff_t g) { return bytes + std::uint16_t(word_row[4 * g + j]); });
}

// Whether a pixel of row[0, count), in whole vectors, has any of bits
// 24-31: only then may a copy's block keep them.
template <class V>
inline bool any_bits_24_31(const pixel* row, std::ptrdiff_t count) {
    V bits = splat(0);
    for (std::ptrdiff_t i = 0; i + V::lanes <= count; i += V::lanes) bits = bits | load(row + i);
    return !no_lane(bits & splat(0xFF000000u));
}

// The blocks of the pixels at columns x to x + lanes - 1 of the rows in[1]
// to in[3] (columns x - 1 to x + lanes are read) from the rows of their
// cells' words (cell_words_2x); with streaming stores if Streaming. Without
// Bits24_31 no C has any of bits 24-31 (any_bits_24_31), which the blends
// then clear without a test.
template <bool Streaming, bool Bits24_31, class V>
[[gnu::always_inline]] inline void write_byte_weighted_2x(pixel* const out[3], const pixel* const in[5],
                                                          std::ptrdiff_t x, const V (&rows)[4]) {
    const pixel *const above = in[1], *const current = in[2], *const below = in[3];
    const V v[9] = {load(above + x - 1), load(above + x),   load(above + x + 1), load(current + x - 1),
                    load(current + x + 1), load(below + x - 1), load(below + x),   load(below + x + 1),
                    load(current + x)};
    const interleaved_pair<V> north = interleaved(v[C], v[N]), south = interleaved(v[C], v[S]);
    const interleaved_pair<V> top = cell_pair_words<0>(rows), bottom = cell_pair_words<2>(rows);
    V cells[4] = {byte_weighted_cell_2x<0>(top, v, north), byte_weighted_cell_2x<1>(top, v, north),
                  byte_weighted_cell_2x<2>(bottom, v, south), byte_weighted_cell_2x<3>(bottom, v, south)};
    if constexpr (Bits24_31) {
        const V bits_24_31 = v[C] & splat(0xFF000000u);
        if (!no_lane(bits_24_31)) {
            V words[4] = {rows[0], rows[1], rows[2], rows[3]};
            transpose32(words);
            for (std::size_t k = 0; k < 4; ++k)
                cells[k] = cells[k] | (equal(words[k] & splat(0xFFu), splat(16)) & bits_24_31);
        }
    }
    store_pairs<Streaming>(out[0] + 2 * x, cells[0], cells[1]);
    store_pairs<Streaming>(out[1] + 2 * x, cells[2], cells[3]);
}

}  // namespace hq
MERVALO_VECTOR_END
