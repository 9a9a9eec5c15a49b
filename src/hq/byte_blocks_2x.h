// The 2 x 2 blocks of a vector of pixels, one pixel per lane, blended by the
// words of their cells (words_2x_of) where the instruction set multiplies
// bytes: each cell is two multiply-adds of byte pairs per half, C with its
// vertical slot and the diagonal with the horizontal one, as the 3 x 3
// blocks are (byte_blocks_3x.h). A copy of C is the weight 16 on C, which
// keeps C's bits 24-31; every blend clears them.
//
// Vector code: included inside a vector region, after the plain headers,
// byte_blocks_3x.h and what it needs. Written over V, which is `vec`, so that
// a vocabulary without these byte operations compiles it uninstantiated.
#pragma once

namespace hq {

using namespace ::mervalo::hq;

// The slot of a cell that holds N or S: the top cells share C and N, the
// bottom cells C and S, so that each row of cells interleaves them once.
constexpr unsigned shared_slot(std::size_t cell) {
    const neighbour vertical = slot_neighbours(turns_2x[cell])[slot_vertical];
    return vertical == N || vertical == S ? slot_vertical : slot_horizontal;
}
constexpr bool rows_share(neighbour top, neighbour bottom) {
    for (std::size_t cell = 0; cell < 4; ++cell)
        if (slot_neighbours(turns_2x[cell])[shared_slot(cell)] != (cell < 2 ? top : bottom)) return false;
    return true;
}
static_assert(rows_share(N, S));

// Cell `Cell` of the lanes' blocks from its words, the nine positions v and
// C interleaved with the neighbour of its shared slot.
template <std::size_t Cell, class V>
[[gnu::always_inline]] inline V byte_weighted_cell_2x(V words, const V (&v)[9], const interleaved_pair<V>& shared) {
    constexpr std::array<neighbour, slots> at = slot_neighbours(turns_2x[Cell]);
    constexpr unsigned with_centre = shared_slot(Cell);
    constexpr unsigned other = with_centre == slot_vertical ? slot_horizontal : slot_vertical;
    const interleaved_pair<V> centre = pair_sums<slot_centre, with_centre>(shared, words);
    const interleaved_pair<V> sides =
        pair_sums<slot_diagonal, other>(interleaved(v[at[slot_diagonal]], v[at[other]]), words);
    return narrow16_within_halves(shift_right16<4>(add16(centre.low, sides.low)),
                                  shift_right16<4>(add16(centre.high, sides.high)));
}

// words[k] holds the word of cell k of the lanes whose rows of words lie
// word_row[lane] bytes into the table (piece_patterns).
template <const auto& Rules, class V>
inline void cell_words_2x(const std::int16_t* word_row, V (&words)[4]) {
    static_assert(weights_cover(Rules, turns_2x) && copies_by_centre_weight(Rules, turns_2x));
    static constexpr const auto& table = words_2x_of<Rules>;
    static_assert(sizeof(table[0]) == 16);
    const auto* const bytes = reinterpret_cast<const unsigned char*>(table.data());
    const auto row_at = [bytes](std::int16_t offset) {
        return reinterpret_cast<const std::uint32_t*>(bytes + std::uint16_t(offset));
    };
    weight_words(row_at, word_row, words);
}

// The blocks of the pixels at columns x to x + lanes - 1 of the rows in[1]
// to in[3] (columns x - 1 to x + lanes are read) from the words of their
// cells; with streaming stores if Streaming.
template <bool Streaming, class V>
[[gnu::always_inline]] inline void write_byte_weighted_2x(pixel* const out[3], const pixel* const in[5],
                                                          std::ptrdiff_t x, const V (&words)[4]) {
    const pixel *const above = in[1], *const current = in[2], *const below = in[3];
    const V v[9] = {load(above + x - 1), load(above + x),   load(above + x + 1), load(current + x - 1),
                    load(current + x + 1), load(below + x - 1), load(below + x),   load(below + x + 1),
                    load(current + x)};
    const interleaved_pair<V> north = interleaved(v[C], v[N]), south = interleaved(v[C], v[S]);
    V cells[4] = {byte_weighted_cell_2x<0>(words[0], v, north), byte_weighted_cell_2x<1>(words[1], v, north),
                  byte_weighted_cell_2x<2>(words[2], v, south), byte_weighted_cell_2x<3>(words[3], v, south)};
    // The sums weigh bits 24-31 too: a copy keeps C's, a blend clears them.
    const V colour = splat(0x00FFFFFFu);
    if (no_lane(v[C] & splat(0xFF000000u)))
        for (V& cell : cells) cell = cell & colour;
    else
        for (std::size_t k = 0; k < 4; ++k) cells[k] = cells[k] & (equal(words[k] & splat(0xFFu), splat(16)) | colour);
    store_pairs<Streaming>(out[0] + 2 * x, cells[0], cells[1]);
    store_pairs<Streaming>(out[1] + 2 * x, cells[2], cells[3]);
}

}  // namespace hq
