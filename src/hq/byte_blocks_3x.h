// The 3 x 3 blocks blended by the words of their patterns (cell_words_3x.h).
// Where the instruction set multiplies bytes, the bytes of two operands are
// interleaved, and one multiply-add per pair of operands weighs all four
// channels of both; elsewhere 16-bit multiplies weigh two channels of one
// operand at a time. An edge cell weighs C and its vertical slot; a corner
// cell adds the diagonal and horizontal slots. Every cell of a turn shares
// that turn's operands. The shortcut of a blend keeps bits 24-31
// where the slots it names are equal, the blend of all four bytes then being
// that word; HQ3x's tests pick the row of words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hq/cell_words_3x.h"
#include "hq/neighbours.h"
#include "hq/rules.h"
#include "hq/weights.h"
#include "hq/patterns_3x.h"
#include "hq/span_3x.h"
#include "hq/weighted_blocks.h"
#include "pixel/frame_walk.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN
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

// The weight of slot Slot of each lane's word in both of its 16-bit halves:
// the even bytes, C and the vertical slot, or the odd ones, the diagonal and
// the horizontal slot, as 16-bit lanes, and one of them taken twice.
template <unsigned Slot, class V>
inline V slot_weight(V weights) {
    const V pair = Slot % 2 == 0 ? weights & splat(0x00FF00FFu) : shift_right16<8>(weights);
    return duplicate16<(Slot >= slot_vertical)>(pair);
}

// The operands of the cells of a turn. Where bytes multiply, C interleaved
// with the vertical slot and the diagonal with the horizontal, a
// multiply-add weighing a pair; else the channels of each slot in 16-bit
// lanes (lane_blends.h), a multiply weighing two channels of a slot.
template <class V, bool Bytes = multiplies_bytes<V>>
struct slot_operands {
    interleaved_pair<V> centre_vertical, diagonal_horizontal;
};
template <class V>
struct slot_operands<V, false> {
    channel_lanes<V> of[slots];
};

// The operands of a turn; and, where the operands have bits 24-31 to keep,
// bit 7 of each byte of `same` set where the shortcut's condition on that
// slot holds (lower bits all set).
template <class V>
struct turn_operands {
    slot_operands<V> slots;
    V same;
};

template <const exchange& Turn, bool Shortcuts, class V>
inline turn_operands<V> operands_of(const V (&v)[9]) {
    constexpr std::array<neighbour, slots> at = slot_neighbours(Turn);
    const V centre = v[C];
    turn_operands<V> in;
    if constexpr (multiplies_bytes<V>) {
        in.slots = {interleaved(centre, v[at[slot_vertical]]), interleaved(v[at[slot_diagonal]], v[at[slot_horizontal]])};
    } else {
        for (unsigned s = 0; s < slots; ++s) in.slots.of[s] = channels(v[at[s]]);
    }
    if constexpr (!Shortcuts) {
        in.same = splat(0);
    } else {
        in.same = (equal(v[at[slot_vertical]], v[at[slot_horizontal]]) & splat(needs_equal)) |
                  (equal(v[at[slot_diagonal]], centre) & splat(needs_equal << 8)) |
                  (equal(v[at[slot_vertical]], centre) & splat(needs_equal << 16)) |
                  (equal(v[at[slot_horizontal]], centre) & splat(needs_equal << 24)) |
                  splat(~(needs_equal * 0x01010101u));
    }
    return in;
}

// The blend of the slots by the weights, all four bytes of each operand:
// C and the vertical slot only, or all four slots where Corner.
template <bool Corner, class V>
inline V weighted_blend(const slot_operands<V>& in, V weights) {
    if constexpr (multiplies_bytes<V>) {
        interleaved_pair<V> sum = pair_sums<slot_centre, slot_vertical>(in.centre_vertical, weights);
        if constexpr (Corner) {
            const interleaved_pair<V> sides = pair_sums<slot_diagonal, slot_horizontal>(in.diagonal_horizontal, weights);
            sum = {add16(sum.low, sides.low), add16(sum.high, sides.high)};
        }
        return narrow16_within_halves(shift_right16<4>(sum.low), shift_right16<4>(sum.high));
    } else {
        const channel_lanes<V>& centre = in.of[slot_centre];
        const V centre_weight = slot_weight<slot_centre>(weights);
        lane_sums<V> sums{mul16(centre.red_blue, centre_weight), mul16(centre.green, centre_weight)};
        sums.add(in.of[slot_vertical], slot_weight<slot_vertical>(weights));
        if constexpr (Corner) {
            sums.add(in.of[slot_diagonal], slot_weight<slot_diagonal>(weights));
            sums.add(in.of[slot_horizontal], slot_weight<slot_horizontal>(weights));
        }
        return shift_right16<4>(sums.red_blue) | shift_left16<8>(shift_right16<4>(sums.green));
    }
}

// Outer cell K of the lanes' blocks from its words. Where no operand has
// bits 24-31, neither has the blend, and the shortcut hands back what the
// blend gives.
template <std::size_t K, bool Shortcuts, class V>
inline V byte_weighted_cell(V words, const turn_operands<V>& in) {
    const V blend = weighted_blend<!edge_cell(K)>(in.slots, words & splat(weight_bits));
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
// positions are v, from the words of each outer cell; Streaming: with
// streaming stores.
template <bool Shortcuts, bool Streaming, class V>
[[gnu::always_inline]] inline void write_byte_weighted_3x(const V (&v)[9], const V (&words)[8], pixel* const out[3],
                                                          std::ptrdiff_t x) {
    V cells[8];
    cells_of_turn<identity, Shortcuts>(v, words, cells);
    cells_of_turn<quarter_turn, Shortcuts>(v, words, cells);
    cells_of_turn<half_turn, Shortcuts>(v, words, cells);
    cells_of_turn<three_quarter_turn, Shortcuts>(v, words, cells);
    store_triples<Streaming>(out[0] + 3 * x, cells[0], cells[1], cells[2]);
    store_triples<Streaming>(out[1] + 3 * x, cells[3], v[C], cells[4]);
    store_triples<Streaming>(out[2] + 3 * x, cells[5], cells[6], cells[7]);
}

// A vector of neighbourhoods ready for its cells: its nine positions, the
// words of its pixels' cells, whether any of its pixels may have bits 24-31,
// its column and whether its blocks are written with streaming stores.
template <class V>
struct prepared_blocks {
    V v[9];
    V words[8];
    bool shortcuts;
    std::ptrdiff_t x;
    bool streaming;
};

template <const auto& Rules, class V>
inline void prepare_blocks(prepared_blocks<V>& ready, const V (&v)[9], const lane_classes& classes, std::ptrdiff_t x,
                           bool streaming, bool shortcuts) {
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
    for (std::size_t n = 0; n < 9; ++n) ready.v[n] = v[n];
    ready.shortcuts = shortcuts;
    ready.x = x;
    ready.streaming = streaming;
}

template <class V>
inline void write_prepared(const prepared_blocks<V>& ready, pixel* const out[3]) {
    const auto write = [&](auto shortcuts, auto streaming) {
        write_byte_weighted_3x<shortcuts, streaming>(ready.v, ready.words, out, ready.x);
    };
    if (ready.streaming) {
        if (ready.shortcuts) write(std::true_type{}, std::true_type{});
        else write(std::false_type{}, std::true_type{});
    } else {
        if (ready.shortcuts) write(std::true_type{}, std::false_type{});
        else write(std::false_type{}, std::false_type{});
    }
}

// The blocks of the vectors that are not all of one colour, each written
// once the next one is prepared: a vector's words are looked up before the
// cells of the one before are blended, so that the chain of latencies from
// its loads to its words overlaps that work. Adding is inlined into the
// walk, whose positions then go to their slot straight from registers.
template <const auto& Rules, class V = vec>
class pipelined_blocks {
public:
    [[gnu::always_inline]] void add(const V (&v)[9], const lane_classes& classes, std::ptrdiff_t x, bool streaming,
                                    bool shortcuts, pixel* const out[3]) {
        prepare_blocks<Rules>(ready_[next_], v, classes, x, streaming, shortcuts);
        next_ = 1 - next_;
        if (waiting_) write_prepared(ready_[next_], out);
        waiting_ = true;
    }
    void finish(pixel* const out[3]) {
        if (waiting_) write_prepared(ready_[1 - next_], out);
        waiting_ = false;
    }

private:
    prepared_blocks<V> ready_[2];
    std::size_t next_ = 0;
    bool waiting_ = false;
};

// Whether the values, or the nine positions, have any of bits 24-31.
template <class V>
inline bool any_bits_24_31(V values) {
    return !all_lanes(equal(values & splat(0xFF000000u), splat(0)));
}
template <class V>
inline bool any_bits_24_31(const V (&v)[9]) {
    V bits = splat(0);
    for (const V& position : v) bits = bits | position;
    return any_bits_24_31(bits);
}

// The row as walk_row_3x walks it, with pipelined blocks.
template <class Classes, const auto& Rules, lane_classifier Classify, class V = vec>
void pipelined_row_3x(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    pipelined_blocks<Rules, V> blocks;
    walk_row_3x<Classes, Rules>(
        out, in, width,
        [&](const V (&v)[9], std::ptrdiff_t x, auto) { blocks.add(v, Classify(v), x, false, any_bits_24_31(v), out); },
        [&] { blocks.finish(out); });
}

// Columns of a frame walked from its top row to its bottom at once.
inline constexpr std::ptrdiff_t strip_3x = 2048;

// The values `convert` of the columns x - 1 to x + count of the source rows
// of one strip, each row converted once: up to three rows are kept, found by
// where they start, so that a row standing in for its own neighbour is the
// same row too.
template <class Convert, class V = vec>
class converted_rows {
public:
    void restart() {
        for (const pixel*& source : sources_) source = nullptr;
    }
    // The values of the rows in[1] to in[3] for the strip at x, and whether
    // any of their pixels has bits 24-31. A row converted asks for the
    // pixels `ahead` bytes after its own, the next row's, so that they are in
    // the caches by the time it comes.
    bool find(const pixel* const in[5], std::ptrdiff_t x, std::ptrdiff_t count, std::ptrdiff_t ahead,
              const std::uint32_t* (&rows)[3]) {
        const pixel* const wanted[3] = {in[1], in[2], in[3]};
        bool bits_24_31 = false;
        for (int r = 0; r < 3; ++r) {
            const int k = converted_row(wanted, r, x, count, ahead);
            rows[r] = values_[k];
            bits_24_31 = bits_24_31 || bits_24_31_[k];
        }
        return bits_24_31;
    }

private:
    // The index of the values of row r of `wanted`, converted if not yet.
    int converted_row(const pixel* const (&wanted)[3], int r, std::ptrdiff_t x, std::ptrdiff_t count,
                      std::ptrdiff_t ahead) {
        for (int k = 0; k < 3; ++k)
            if (sources_[k] == wanted[r]) return k;
        int k = 0;
        while (sources_[k] == wanted[0] || sources_[k] == wanted[1] || sources_[k] == wanted[2]) ++k;
        // count + 2 >= V::lanes values, the last vector overlapping the one before.
        const pixel* const row = wanted[r] + x - 1;
        const std::ptrdiff_t last = count + 2 - V::lanes;
        // Prefetching does not fault, past the frame neither.
        const std::uintptr_t next_row = reinterpret_cast<std::uintptr_t>(row) + std::uintptr_t(ahead);
        V bits = load(row + last);
        for (std::ptrdiff_t i = 0; i < last; i += V::lanes) {
            __builtin_prefetch(reinterpret_cast<const void*>(next_row + std::uintptr_t(i) * sizeof(pixel)));
            const V pixels = load(row + i);
            bits = bits | pixels;
            store(values_[k] + i, Convert{}(pixels));
        }
        store(values_[k] + last, Convert{}(load(row + last)));
        sources_[k] = wanted[r];
        bits_24_31_[k] = any_bits_24_31(bits);
        return k;
    }

    const pixel* sources_[3] = {};
    bool bits_24_31_[3] = {};
    std::uint32_t values_[3][strip_3x + 2];
};

// The frame of a row worker `row` whose vectors take the pipelined blocks,
// in strips whose source rows are converted once each by Convert; each
// vector is classified by Classify from the nine positions' values.
// Streaming: the blocks are written with streaming stores where they allow.
template <class Classes, const auto& Rules, source_rows Seen, class Convert, lane_classifier Classify,
          bool Streaming, class V = vec>
void pipelined_frame_3x(row_worker row, const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                        std::uint32_t height) {
    constexpr std::ptrdiff_t lanes = V::lanes;
    if (width < lanes + 2) return walk_frame<3, Seen>(row, layout, src, dst, width, height);
    const std::ptrdiff_t end = vectors_end_3x(width);
    converted_rows<Convert, V> rows;
    pipelined_blocks<Rules, V> blocks;
    walk_frame_in_strips<3, Seen>(layout, src, dst, height, 1, end, strip_3x,
                                  [&](pixel* const out[3], const pixel* const in[5], std::ptrdiff_t x,
                                      std::ptrdiff_t count, bool top) {
        if (top) rows.restart();
        const std::uint32_t* values[3];
        const bool shortcuts = rows.find(in, x, count, layout.source_row, values);
        walk_vectors_3x<Streaming>(
            out, in, x, x + count, [&](const V (&v)[9], std::ptrdiff_t at, bool streaming) {
                const std::ptrdiff_t i = at - x;
                const V converted[9] = {load(values[0] + i), load(values[0] + i + 1), load(values[0] + i + 2),
                                        load(values[1] + i), load(values[1] + i + 2), load(values[2] + i),
                                        load(values[2] + i + 1), load(values[2] + i + 2), load(values[1] + i + 1)};
                blocks.add(v, Classify(converted), at, streaming, shortcuts, out);
            });
        blocks.finish(out);
        if (x == 1) left_edge_3x<Classes, Rules>(out, in);
        if (x + count == end) right_edge_3x<Classes, Rules>(out, in, end, width);
    });
}

}  // namespace hq
MERVALO_VECTOR_END
