// The 3 x 3 blocks blended by the words of their patterns (cell_words_3x.h)
// where the instruction set multiplies bytes: the bytes of two operands are
// interleaved, and one multiply-add per pair of operands weighs all four
// channels of both. An edge cell weighs one pair, C and its vertical slot; a
// corner cell adds the diagonal and horizontal slots. Every cell of a turn
// shares that turn's pairs. The shortcut of a blend keeps bits 24-31 where
// the slots it names are equal, the blend of all four bytes then being that
// word; HQ3x's tests pick the row of words.
//
// Vector code: included inside a vector region, after the plain headers
// (hq/cell_words_3x.h among them), lane_blends.h, vector_patterns.h,
// weighted_blocks.h and span_3x.h. Written over V, which is `vec`, so that
// a vocabulary without these byte operations compiles it uninstantiated.
#pragma once

namespace hq {

using namespace ::mervalo::hq;

// The weights of slots First and Second of the lanes' words, in the order of
// interleave_low8 (High false) or interleave_high8 (High true) of their
// operands: byte 2j of a pixel's eight the weight of First, byte 2j + 1 that
// of Second, for each of its four channels.
template <unsigned First, unsigned Second, bool High>
inline constexpr auto pair_weight_index = [] {
    std::array<pixel, vec::lanes> index{};
    for (std::size_t word = 0; word < index.size(); ++word) {
        const std::size_t in_half = word % 4, pixel_of_pair = in_half / 2 + (High ? 2 : 0);
        const pixel first = pixel(4 * pixel_of_pair + First), second = pixel(4 * pixel_of_pair + Second);
        index[word] = first | second << 8 | first << 16 | second << 24;
    }
    return index;
}();

template <class V>
struct interleaved_pair {
    V low, high;
};
template <class V>
inline interleaved_pair<V> interleaved(V a, V b) {
    return {interleave_low8(a, b), interleave_high8(a, b)};
}

// The weighted sums of one pair, low and high halves, in 16-bit lanes.
template <unsigned First, unsigned Second, class V>
inline interleaved_pair<V> pair_sums(const interleaved_pair<V>& pair, V weights) {
    return {multiply_add8(pair.low, shuffle8(weights, load(pair_weight_index<First, Second, false>.data()))),
            multiply_add8(pair.high, shuffle8(weights, load(pair_weight_index<First, Second, true>.data())))};
}

// The two pairs of a turn: C with the vertical slot, the diagonal with the
// horizontal; and, where the operands have bits 24-31 to keep, bit 7 of each
// byte of `same` set where the shortcut's condition on that slot holds
// (lower bits all set).
template <class V>
struct turn_operands {
    interleaved_pair<V> centre_vertical, diagonal_horizontal;
    V same;
};

template <const exchange& Turn, bool Shortcuts, class V>
inline turn_operands<V> operands_of(const V (&v)[9]) {
    constexpr std::array<neighbour, slots> at = slot_neighbours(Turn);
    const V centre = v[C];
    if constexpr (!Shortcuts)
        return {interleaved(centre, v[at[slot_vertical]]), interleaved(v[at[slot_diagonal]], v[at[slot_horizontal]]),
                splat(0)};
    const V same = (equal(v[at[slot_vertical]], v[at[slot_horizontal]]) & splat(needs_equal)) |
                   (equal(v[at[slot_diagonal]], centre) & splat(needs_equal << 8)) |
                   (equal(v[at[slot_vertical]], centre) & splat(needs_equal << 16)) |
                   (equal(v[at[slot_horizontal]], centre) & splat(needs_equal << 24)) |
                   splat(~(needs_equal * 0x01010101u));
    return {interleaved(centre, v[at[slot_vertical]]), interleaved(v[at[slot_diagonal]], v[at[slot_horizontal]]),
            same};
}

// Outer cell K of the lanes' blocks from its words. Where no operand has
// bits 24-31, neither has the blend, and the shortcut hands back what the
// blend gives.
template <std::size_t K, bool Shortcuts, class V>
inline V byte_weighted_cell(V words, const turn_operands<V>& in) {
    const V weights = words & splat(weight_bits);
    interleaved_pair<V> sum = pair_sums<slot_centre, slot_vertical>(in.centre_vertical, weights);
    if constexpr (!edge_cell(K)) {
        const interleaved_pair<V> sides = pair_sums<slot_diagonal, slot_horizontal>(in.diagonal_horizontal, weights);
        sum = {add16(sum.low, sides.low), add16(sum.high, sides.high)};
    }
    const V blend = narrow16_within_halves(shift_right16<4>(sum.low), shift_right16<4>(sum.high));
    if constexpr (!Shortcuts) return blend;
    const V kept = equal(and_not(in.same, words), splat(0));
    return blend & (kept | splat(0x00FFFFFFu));
}

// The two outer cells that take the turn, a corner and an edge.
constexpr std::array<std::size_t, 2> cells_turned_by(const exchange& turn) {
    std::array<std::size_t, 2> cells{};
    std::size_t found = 0;
    for (std::size_t k = 0; k < 8; ++k)
        if (turns_3x[outer_cells[k]] == turn) cells[found++] = k;
    return cells;
}

// The cells of one turn, from its operands, made one turn at a time so that
// few operands are live at once.
template <const exchange& Turn, bool Shortcuts, class V>
[[gnu::always_inline]] inline void cells_of_turn(const V (&v)[9], const V (&words)[8], V (&cells)[8]) {
    constexpr std::array<std::size_t, 2> k = cells_turned_by(Turn);
    const turn_operands<V> in = operands_of<Turn, Shortcuts>(v);
    cells[k[0]] = byte_weighted_cell<k[0], Shortcuts>(words[k[0]], in);
    cells[k[1]] = byte_weighted_cell<k[1], Shortcuts>(words[k[1]], in);
}

// The blocks of the pixels at columns x to x + lanes - 1, whose nine
// positions are v, from the words of each outer cell.
template <bool Shortcuts, class V>
[[gnu::always_inline]] inline void write_byte_weighted_3x(const V (&v)[9], const V (&words)[8], pixel* const out[3],
                                                          std::ptrdiff_t x) {
    V cells[8];
    cells_of_turn<identity, Shortcuts>(v, words, cells);
    cells_of_turn<quarter_turn, Shortcuts>(v, words, cells);
    cells_of_turn<half_turn, Shortcuts>(v, words, cells);
    cells_of_turn<three_quarter_turn, Shortcuts>(v, words, cells);
    store_triples(out[0] + 3 * x, cells[0], cells[1], cells[2]);
    store_triples(out[1] + 3 * x, cells[3], v[C], cells[4]);
    store_triples(out[2] + 3 * x, cells[5], cells[6], cells[7]);
}

// A vector of neighbourhoods ready for its cells: its nine positions, the
// words of its pixels' cells, whether any of its pixels has bits 24-31, and
// its column.
template <class V>
struct prepared_blocks {
    V v[9];
    V words[8];
    bool shortcuts;
    std::ptrdiff_t x;
};

template <const auto& Rules, class V>
inline void prepare_blocks(prepared_blocks<V>& ready, const V (&v)[9], const lane_classes& classes, std::ptrdiff_t x) {
    static_assert(weights_cover(Rules, turns_3x));
    static_assert(tests_corner_pairs_only(Rules));
    static_assert(words_3x_cover(Rules));
    constexpr std::size_t answers = answers_of(Rules);
    static constexpr const auto& table = words_3x_of<Rules>;
    static_assert(answers == 1 || answers == 16);
    pixel rows[vec::lanes];
    if constexpr (answers == 1) store(rows, classes.patterns);
    else store(rows, shift_left<4>(classes.patterns) | classes.pairs);
    weight_words([](std::uint32_t row) { return table[row].data(); }, rows, ready.words);
    V bits_24_31 = splat(0);
    for (std::size_t n = 0; n < 9; ++n) ready.v[n] = v[n], bits_24_31 = bits_24_31 | v[n];
    ready.shortcuts = !no_lane(bits_24_31 & splat(0xFF000000u));
    ready.x = x;
}

template <class V>
inline void write_prepared(const prepared_blocks<V>& ready, pixel* const out[3]) {
    if (ready.shortcuts) write_byte_weighted_3x<true>(ready.v, ready.words, out, ready.x);
    else write_byte_weighted_3x<false>(ready.v, ready.words, out, ready.x);
}

// The row as fast_row_3x walks it, but with the blocks of each vector that is
// not all of one colour written once the next such vector is prepared: a
// vector's words are looked up before the cells of the one before are
// blended, so that the chain of latencies from its loads to its words
// overlaps that work.
template <class Classes, const auto& Rules, lane_classifier Classify, class V = vec>
void pipelined_row_3x(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    prepared_blocks<V> ready[2];
    std::size_t next = 0;
    bool waiting = false;
    walk_row_3x<Classes, Rules, false>(
        out, in, width,
        [&](lane_group&, const V (&v)[9], V, std::ptrdiff_t x) {
            prepare_blocks<Rules>(ready[next], v, Classify(v), x);
            next = 1 - next;
            if (waiting) write_prepared(ready[next], out);
            waiting = true;
        },
        [&] {
            if (waiting) write_prepared(ready[1 - next], out);
        });
}

}  // namespace hq
