// The HQ rules as weights, for blending blocks without a dispatch on the
// pattern. Every cell rule of both scales is a weighted sum, in sixteenths, of
// at most four pixels, the slots of its cell: C and, through the cell's turn,
// the cell's diagonal, vertical and horizontal neighbours (the turned NW, N
// and W; an edge cell of the 3 x 3 block uses only the vertical one). The
// weights of each blend scaled to sixteen give the same floor: (3a + b) / 4 is
// (12a + 4b) / 16.
//
// The tables of the 2 x 2 block are laid out for their blends, one pixel's
// four cells side by side; those of the 3 x 3 block are in cell_words_3x.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hq/neighbours.h"
#include "hq/rules.h"

namespace mervalo::hq {

enum slot : unsigned { slot_centre, slot_diagonal, slot_vertical, slot_horizontal };
inline constexpr unsigned slots = 4;
using slot_weights = std::array<std::uint8_t, slots>;

constexpr std::array<neighbour, slots> slot_neighbours(const exchange& turn) {
    return {C, turn[NW], turn[N], turn[W]};
}

// The blend's weights in sixteenths on the slots of the cell; all 0 where an
// operand has no slot.
template <class Blend>
constexpr slot_weights weights_on_slots(const basic_blend_rule<Blend>& rule, const exchange& turn) {
    const std::array<neighbour, slots> at = slot_neighbours(turn);
    const blend_weights w = weights_of(rule.kind);
    const neighbour operands[3] = {rule.a, rule.b, rule.c};
    slot_weights sum{};
    for (std::size_t k = 0; k < 3; ++k) {
        if (w.of[k] == 0) continue;
        std::size_t s = 0;
        while (s < slots && at[s] != operands[k]) ++s;
        if (s == slots) return {};
        sum[s] = std::uint8_t(sum[s] + (w.of[k] << (4 - w.shift)));
    }
    return sum;
}

// Every rule of every cell, either way its test goes, is a blend over the
// cell's slots.
template <class Blend, std::size_t Cells>
constexpr bool weights_cover(const basic_rule_table<Blend, Cells>& rules,
                             const std::array<exchange, Cells>& turns) {
    for (const auto& block : rules)
        for (std::size_t cell = 0; cell < Cells; ++cell)
            for (const basic_blend_rule<Blend>& rule : {block[cell].similar, block[cell].different}) {
                const slot_weights w = weights_on_slots(rule, turns[cell]);
                if (w[0] + w[1] + w[2] + w[3] != 16) return false;
            }
    return true;
}

// ---- The 2 x 2 block: the four cells of one pixel in the four lanes ----

// One slot's weights for the four cells, twice per cell: one 16-bit half of
// the cell's lane for blue or green, the other for red or bits 24-31.
struct alignas(16) lane_weights {
    std::int16_t lanes[8];
};

// The weights of the slots, one cache line. A cell copies C exactly when
// C's weight is all sixteen, which no blend gives it.
struct alignas(64) cell_weights {
    lane_weights slot[slots];

    template <class Blend>
    constexpr void set(std::size_t cell, const basic_blend_rule<Blend>& rule) {
        const slot_weights w = weights_on_slots(rule, turns_2x[cell]);
        for (std::size_t s = 0; s < slots; ++s)
            slot[s].lanes[2 * cell] = slot[s].lanes[2 * cell + 1] = std::int16_t(w[s]);
    }
    constexpr void copy(std::size_t cell, const cell_weights& from) {
        for (std::size_t s = 0; s < slots; ++s)
            for (std::size_t half = 0; half < 2; ++half)
                slot[s].lanes[2 * cell + half] = from.slot[s].lanes[2 * cell + half];
    }
};
static_assert(sizeof(cell_weights) == 64);

// The same weights for sums of byte pairs: the bytes of C and the diagonal
// slot interleaved, and of the vertical and the horizontal slot, for cells 0
// and 1 and then for cells 2 and 3, the pair of each channel in turn. Bits
// 24-31 are weighted by C alone, and only in a copy.
struct alignas(64) byte_pair_weights {
    std::int8_t centre_diagonal[2][16], vertical_horizontal[2][16];

    template <class Blend>
    constexpr void set(std::size_t cell, const basic_blend_rule<Blend>& rule) {
        const slot_weights w = weights_on_slots(rule, turns_2x[cell]);
        const bool copy = rule.kind == Blend::centre;
        std::int8_t *const first = centre_diagonal[cell / 2] + 8 * (cell % 2),
                           *const second = vertical_horizontal[cell / 2] + 8 * (cell % 2);
        for (std::size_t channel = 0; channel < 4; ++channel) {
            const bool colour = channel < 3;
            first[2 * channel] = std::int8_t(colour || copy ? w[slot_centre] : 0);
            first[2 * channel + 1] = std::int8_t(colour ? w[slot_diagonal] : 0);
            second[2 * channel] = std::int8_t(colour ? w[slot_vertical] : 0);
            second[2 * channel + 1] = std::int8_t(colour ? w[slot_horizontal] : 0);
        }
    }
    constexpr void copy(std::size_t cell, const byte_pair_weights& from) {
        for (std::size_t k = 8 * (cell % 2); k < 8 * (cell % 2) + 8; ++k) {
            centre_diagonal[cell / 2][k] = from.centre_diagonal[cell / 2][k];
            vertical_horizontal[cell / 2][k] = from.vertical_horizontal[cell / 2][k];
        }
    }
};
static_assert(sizeof(byte_pair_weights) == 64);

// Sixteen on C is a copy of C, and only a copy.
template <class Blend, std::size_t Cells>
constexpr bool copies_by_centre_weight(const basic_rule_table<Blend, Cells>& rules,
                                       const std::array<exchange, Cells>& turns) {
    for (const auto& block : rules)
        for (std::size_t cell = 0; cell < Cells; ++cell)
            for (const basic_blend_rule<Blend>& rule : {block[cell].similar, block[cell].different})
                if ((weights_on_slots(rule, turns[cell])[slot_centre] == 16) != (rule.kind == Blend::centre))
                    return false;
    return true;
}

// The answers to the corner-pair tests that tell a table's blocks apart: all
// 16, or only "similar" when no rule tests.
template <const auto& Rules>
inline constexpr std::uint32_t answers_2x = has_tests(Rules) ? 16 : 1;

// The weights of every pattern with every answer to the corner-pair tests
// applied, at answers_2x * pattern + answers: one look-up per pixel and no
// choice between the weights of a test's two outcomes.
template <const auto& Rules, class Weights = cell_weights>
inline constexpr auto weights_2x_of = [] {
    std::array<Weights, 256 * answers_2x<Rules>> table{};
    for (std::size_t p = 0; p < 256; ++p) {
        Weights similar{}, different{};
        for (std::size_t cell = 0; cell < 4; ++cell) {
            similar.set(cell, Rules[p][cell].similar);
            different.set(cell, Rules[p][cell].different);
        }
        for (std::uint32_t answers = 0; answers < answers_2x<Rules>; ++answers) {
            Weights& entry = table[answers_2x<Rules> * p + answers];
            entry = similar;
            for (std::size_t cell = 0; cell < 4; ++cell) {
                const auto& rule = Rules[p][cell];
                if (rule.tested() && (answers & corner_pair_bit(rule.first, rule.second)) != 0)
                    entry.copy(cell, different);
            }
        }
    }
    return table;
}();

// The weights as one word, byte s the weight of slot s.
constexpr std::uint32_t packed(const slot_weights& w) {
    return std::uint32_t(w[0]) | std::uint32_t(w[1]) << 8 | std::uint32_t(w[2]) << 16 | std::uint32_t(w[3]) << 24;
}

// The slots of a cell in the order of its word (words_2x_of): C, the slot
// that holds N or S, the diagonal and the fourth slot, so that the two pairs
// of slots that a blend multiplies and adds lie at the same bytes in every
// cell's word.
constexpr std::array<unsigned, slots> word_slots_2x(std::size_t cell) {
    const neighbour vertical = slot_neighbours(turns_2x[cell])[slot_vertical];
    const bool vertical_shared = vertical == N || vertical == S;
    return {slot_centre, vertical_shared ? slot_vertical : slot_horizontal, slot_diagonal,
            vertical_shared ? slot_horizontal : slot_vertical};
}

// The same weights as one word per cell, for blends of one pixel per lane:
// row answers_2x * pattern + answers, word `cell`, byte k the weight of slot
// word_slots_2x(cell)[k].
template <const auto& Rules>
inline constexpr auto words_2x_of = [] {
    // Each rule's two words are found once and shared by its pattern's rows,
    // which keeps the table within the compilers' constant-evaluation limits.
    std::array<std::array<std::uint32_t, 4>, 256 * answers_2x<Rules>> table{};
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t cell = 0; cell < 4; ++cell) {
            const auto& rule = Rules[p][cell];
            const auto word = [&](const auto& blend) {
                const slot_weights w = weights_on_slots(blend, turns_2x[cell]);
                const std::array<unsigned, slots> order = word_slots_2x(cell);
                return packed({w[order[0]], w[order[1]], w[order[2]], w[order[3]]});
            };
            const std::uint32_t similar = word(rule.similar);
            const std::uint32_t different = rule.tested() ? word(rule.different) : similar;
            for (std::uint32_t answers = 0; answers < answers_2x<Rules>; ++answers) {
                const bool differs = rule.tested() && (answers & corner_pair_bit(rule.first, rule.second)) != 0;
                table[answers_2x<Rules> * p + answers][cell] = differs ? different : similar;
            }
        }
    return table;
}();

// ---- The 3 x 3 block ----

// The outer cells in row order, without the centre (1,1), which is C.
inline constexpr std::size_t outer_cells[8] = {0, 1, 2, 3, 5, 6, 7, 8};

}  // namespace mervalo::hq
