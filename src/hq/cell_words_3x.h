// The rules of the 3 x 3 block as one word per outer cell and pattern, for
// blends that multiply the bytes of two pixels at once. Byte s of a word is
// slot s of the cell (weights.h): its weight in sixteenths in bits 0-4, and
// in bit 7 whether the blend's shortcut needs that slot to equal C; where C
// has no weight (the mean of the two sides), bit 7 of byte 0 asks for the
// vertical and horizontal slots to equal each other instead. A blend of all
// four bytes of each operand, bits 24-31 included, is the rule's value where
// the shortcut holds, the weighted operands then being one word; elsewhere
// its bits 24-31 are cleared. A copy of C is the weight 16 on C and needs no
// equality.
//
// A filter whose rules test corner pairs has a row per pattern and answers
// to the tests, so that a lane's words hold the blends its tests chose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hq/neighbours.h"
#include "hq/rules.h"
#include "hq/weights.h"

namespace mervalo::hq {

inline constexpr std::uint32_t weight_bits = 0x1F1F1F1Fu;
inline constexpr std::uint32_t needs_equal = 0x80u;

// Rows of words per pattern: one for each answer to the four corner-pair
// tests (bit k for pair k) where the rules test, else one.
template <class Table>
constexpr std::size_t answers_of(const Table& rules) {
    return has_tests(rules) ? 16 : 1;
}

template <class Blend>
constexpr std::uint32_t cell_word(const basic_blend_rule<Blend>& rule, const exchange& turn) {
    const slot_weights w = weights_on_slots(rule, turn);
    std::uint32_t word = packed(w);
    if (!weights_of(rule.kind).shortcut) return word;
    if (w[slot_centre] == 0) return word | needs_equal;
    for (unsigned s = slot_diagonal; s < slots; ++s)
        if (w[s] != 0) word |= needs_equal << 8 * s;
    return word;
}

// Per pattern the words of both blends of each outer cell, and the bit of
// the corner pair its rule tests (0 where it tests none).
struct cell_choices_3x {
    std::array<std::uint32_t, 8> similar, different, tested;
};
using choices_3x = std::array<cell_choices_3x, 256>;

template <class Blend>
constexpr choices_3x derived_choices(const basic_rule_table<Blend, 9>& rules) {
    choices_3x table{};
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t k = 0; k < 8; ++k) {
            const std::size_t cell = outer_cells[k];
            const basic_cell_rule<Blend>& rule = rules[p][cell];
            table[p].similar[k] = cell_word(rule.similar, turns_3x[cell]);
            table[p].different[k] = cell_word(rule.different, turns_3x[cell]);
            table[p].tested[k] = rule.tested() ? corner_pair_bit(rule.first, rule.second) : 0;
        }
    return table;
}

// Row Answers * p + a: the words of pattern p with the answers a. Derived
// from the choices as a constant of its own, so that neither evaluation
// takes too many steps for a compiler.
template <std::size_t Answers>
constexpr auto answered_words(const choices_3x& choices) {
    std::array<std::array<std::uint32_t, 8>, 256 * Answers> table{};
    for (std::size_t row = 0; row < table.size(); ++row) {
        const cell_choices_3x& cells = choices[row / Answers];
        for (std::size_t k = 0; k < 8; ++k)
            table[row][k] = (row % Answers) & cells.tested[k] ? cells.different[k] : cells.similar[k];
    }
    return table;
}

// The outer cells of the middle of each side, (0,1) (1,0) (1,2) (2,1).
constexpr bool edge_cell(std::size_t k) { return k == 1 || k == 3 || k == 4 || k == 6; }

// An edge cell weighs only C and its vertical slot; where C has no weight
// the vertical and horizontal slots share the rest. (Every rule being a blend
// over its cell's slots, and tests being of corner pairs, are checked apart.)
template <class Blend>
constexpr bool words_3x_cover(const basic_rule_table<Blend, 9>& rules) {
    for (const auto& block : rules)
        for (std::size_t k = 0; k < 8; ++k) {
            const std::size_t cell = outer_cells[k];
            for (const basic_blend_rule<Blend>& rule : {block[cell].similar, block[cell].different}) {
                const slot_weights w = weights_on_slots(rule, turns_3x[cell]);
                if (edge_cell(k) && (w[slot_diagonal] != 0 || w[slot_horizontal] != 0)) return false;
                if (w[slot_centre] == 0 && w[slot_vertical] + w[slot_horizontal] != 16) return false;
            }
        }
    return true;
}

template <const auto& Rules>
inline constexpr choices_3x choices_3x_of = derived_choices(Rules);
template <const auto& Rules>
inline constexpr auto words_3x_of = answered_words<answers_of(Rules)>(choices_3x_of<Rules>);

}  // namespace mervalo::hq
