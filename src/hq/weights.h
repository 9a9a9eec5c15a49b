// The HQ rules as weights, for blending blocks without a dispatch on the
// pattern. Every cell rule of both scales is a weighted sum, in sixteenths, of
// at most four pixels, the slots of its cell: C and, through the cell's turn,
// the cell's diagonal, vertical and horizontal neighbours (the turned NW, N
// and W; an edge cell of the 3 x 3 block uses only the vertical one). The
// weights of each blend scaled to sixteen give the same floor: (3a + b) / 4 is
// (12a + 4b) / 16.
//
// The tables are laid out for their blends: for the 2 x 2 block one pixel's
// four cells side by side, for the 3 x 3 block one cell of four pixels.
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

// The weights of the slots, and bits 24-31 of C where a cell copies C.
struct alignas(16) cell_weights {
    lane_weights slot[slots];
    std::uint32_t copied_bits[4];
};

// similar and different hold the two weight sets; tested[cell] is the bit of
// the cell's test among the corner pairs, or 0.
struct block_weights {
    cell_weights similar, different;
    alignas(16) std::uint32_t tested[4];
};
using weights_2x = std::array<block_weights, 256>;

template <class Blend>
constexpr void set_cell_weights(cell_weights& out, std::size_t cell, const basic_blend_rule<Blend>& rule) {
    const slot_weights w = weights_on_slots(rule, turns_2x[cell]);
    for (std::size_t s = 0; s < slots; ++s)
        out.slot[s].lanes[2 * cell] = out.slot[s].lanes[2 * cell + 1] = std::int16_t(w[s]);
    out.copied_bits[cell] = rule.kind == Blend::centre ? 0xFF000000u : 0;
}

template <class Blend>
constexpr weights_2x derived_weights(const basic_rule_table<Blend, 4>& rules) {
    weights_2x table{};
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t cell = 0; cell < 4; ++cell) {
            const basic_cell_rule<Blend>& rule = rules[p][cell];
            set_cell_weights(table[p].similar, cell, rule.similar);
            set_cell_weights(table[p].different, cell, rule.different);
            table[p].tested[cell] = rule.tested() ? corner_pair_bit(rule.first, rule.second) : 0;
        }
    return table;
}

template <const auto& Rules>
inline constexpr weights_2x weights_2x_of = derived_weights(Rules);

// ---- The 3 x 3 block: one cell of four pixels in the four lanes ----

// The outer cells in row order, without the centre (1,1), which is C.
inline constexpr std::size_t outer_cells[8] = {0, 1, 2, 3, 5, 6, 7, 8};

// The weights as one word, byte s the weight of slot s.
constexpr std::uint32_t packed(const slot_weights& w) {
    return std::uint32_t(w[0]) | std::uint32_t(w[1]) << 8 | std::uint32_t(w[2]) << 16 | std::uint32_t(w[3]) << 24;
}

// Per outer cell a word whose byte s is the weight of slot s. Where a blend
// takes its shortcut its weighted operands are one word, and the blend hands
// back C, or the horizontal slot where C has no weight (mix_1_1_eq(W, N)).
using weights_3x = std::array<std::array<std::uint32_t, 8>, 256>;

template <class Blend>
constexpr weights_3x derived_weights(const basic_rule_table<Blend, 9>& rules) {
    weights_3x table{};
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t k = 0; k < 8; ++k) {
            const std::size_t cell = outer_cells[k];
            table[p][k] = packed(weights_on_slots(rules[p][cell].similar, turns_3x[cell]));
        }
    return table;
}

// No test is left to answer, and C or the horizontal slot has a weight.
template <class Blend>
constexpr bool weights_3x_cover(const basic_rule_table<Blend, 9>& rules) {
    for (const auto& block : rules)
        for (const std::size_t cell : outer_cells) {
            const slot_weights w = weights_on_slots(block[cell].similar, turns_3x[cell]);
            if (block[cell].tested() || (w[slot_centre] == 0 && w[slot_horizontal] == 0)) return false;
        }
    return weights_cover(rules, turns_3x);
}

template <const auto& Rules>
inline constexpr weights_3x weights_3x_of = derived_weights(Rules);

}  // namespace mervalo::hq
