// Blocks blended by the weights of their patterns, with no dispatch on the
// pattern: on busy content the pattern changes from pixel to pixel, and 256
// block writers do not stay in the instruction cache. A cell that copies C,
// or a blend that takes its shortcut, hands back a whole word, bits 24-31
// included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "hq/neighbours.h"
#include "hq/rules.h"
#include "hq/weights.h"
#include "hq/lane_blends.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN
namespace hq {

using namespace ::mervalo::hq;

// ---- The 2 x 2 block: one pixel per group of four lanes, its four cells ----

// The slots of the four cells: C C C C, NW NE SW SE, N E W S, W N S E.
struct slot_quads {
    quads of[slots];
};

// The slots of the pixels the row pointers point at, one per group; reads
// columns -1 to quad_groups + 1.
inline slot_quads slots_2x(const pixel* above, const pixel* current, const pixel* below) {
    // (NW, N, NE, -), (W, C, E, -), (SW, S, SE, -)
    const auto at = [](const pixel* row) { return load_quads([row](std::ptrdiff_t g) { return row - 1 + g; }); };
    const quads a = at(above), c = at(current), b = at(below);
    const quads w_e_n_n = pick32<0, 2, 1, 1>(c, a);
    const quads s_s_w_e = pick32<1, 1, 0, 2>(b, c);
    return {{shuffle32<1, 1, 1, 1>(c), pick32<0, 2, 0, 2>(a, b), pick32<2, 1, 2, 0>(w_e_n_n, s_s_w_e),
             pick32<0, 2, 0, 3>(w_e_n_n, s_s_w_e)}};
}

// The blocks of the quad_groups pixels the row pointers point at, whose
// patterns and answers to the corner-pair tests start at `pattern` and
// `pairs`; their top rows from `top`, their bottom rows from `bottom`, with
// streaming stores if Streaming.
template <const auto& Rules, bool Streaming = false, class Lanes = quads>
inline void write_weighted_2x(const pixel* above, const pixel* current, const pixel* below,
                              const std::uint8_t* pattern, const std::uint8_t* pairs, pixel* top, pixel* bottom) {
    static_assert(weights_cover(Rules, turns_2x) && copies_by_centre_weight(Rules, turns_2x));
    // With sums of byte pairs, two slots are weighed at once, bits 24-31 included.
    using weights = std::conditional_t<sums_byte_pairs<Lanes>, byte_pair_weights, cell_weights>;
    const auto table = [&](std::ptrdiff_t g) -> const weights& {
        if constexpr (answers_2x<Rules> == 1) return weights_2x_of<Rules, weights>[pattern[g]];
        else return weights_2x_of<Rules, weights>[answers_2x<Rules> * pattern[g] + pairs[g]];
    };
    const slot_quads slot = slots_2x(above, current, below);
    if constexpr (sums_byte_pairs<Lanes>) {
        const auto sums = [&](Lanes a, Lanes b, auto weights_of_half) {
            const auto half = [&](auto interleave, std::size_t h) {
                return multiply_add8(interleave(a, b), load_quads([&](std::ptrdiff_t g) {
                    return weights_of_half(table(g))[h];
                }));
            };
            return std::array{half([](Lanes x, Lanes y) { return interleave_low8(x, y); }, 0),
                              half([](Lanes x, Lanes y) { return interleave_high8(x, y); }, 1)};
        };
        const auto first = sums(slot.of[slot_centre], slot.of[slot_diagonal],
                                [](const weights& w) { return w.centre_diagonal; });
        const auto second = sums(slot.of[slot_vertical], slot.of[slot_horizontal],
                                 [](const weights& w) { return w.vertical_horizontal; });
        store_halves<Streaming>(top, bottom, narrow16_within_halves(shift_right16<4>(add16(first[0], second[0])),
                                           shift_right16<4>(add16(first[1], second[1]))));
    } else {
        const auto weight = [&](unsigned s) {
            return load_quads([&](std::ptrdiff_t g) { return table(g).slot[s].lanes; });
        };
        // The sums start from the centre's products, without a default start
        // of zeros, which GCC builds outside the vector target.
        const channel_lanes<quads> centre = channels(slot.of[slot_centre]);
        const quads centre_weight = weight(slot_centre);
        lane_sums<quads> sums{mul16(centre.red_blue, centre_weight), mul16(centre.green, centre_weight)};
        for (unsigned s = slot_centre + 1; s < slots; ++s) sums.add(channels(slot.of[s]), weight(s));
        quads cells = sums.template divided<4>();
        // A copy takes C whole, bits 24-31 included, which the blends drop.
        if constexpr (has_copies(Rules))
            cells = cells | (slot.of[slot_centre] & equal(centre_weight, splat_quads(0x00100010u)) &
                             splat_quads(0xFF000000u));
        store_halves<Streaming>(top, bottom, cells);
    }
}

// ---- The 3 x 3 block: one pixel per lane ----

// words[k] holds word k of every lane's row, from the Words words at
// row_of(pattern), Words a multiple of four: the rows of four lanes at a time
// transposed within each group of four.
template <class Group = quads, class Rows, class Row, std::size_t Words>
    requires std::is_same_v<Group, vec>
inline void weight_words(Rows row_of, const Row* patterns, vec (&words)[Words]) {
    static_assert(Words % 4 == 0);
    for (std::size_t half = 0; half < Words / 4; ++half) {
        Group rows[4];
        for (std::size_t j = 0; j < 4; ++j)
            rows[j] = load_quads([&](std::ptrdiff_t g) { return row_of(patterns[4 * g + j]) + 4 * half; });
        transpose32(rows);
        for (std::size_t k = 0; k < 4; ++k) words[4 * half + k] = rows[k];
    }
}
// One lane: the words of its pattern.
template <class Group = quads, class Rows, class Row, std::size_t Words>
    requires(!std::is_same_v<Group, vec>)
inline void weight_words(Rows row_of, const Row* patterns, vec (&words)[Words]) {
    for (std::size_t k = 0; k < Words; ++k) words[k] = splat(row_of(patterns[0])[k]);
}

}  // namespace hq
MERVALO_VECTOR_END
