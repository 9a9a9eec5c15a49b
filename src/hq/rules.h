// The cell rules of the HQ filters as data: a blend of named neighbours, or
// one of two blends chosen by a test of two neighbours, and the tables of
// rules for every pattern and cell that each filter derives from its base
// rules at compile time. Each filter brings its own set of blends (`Blend`,
// an enum with a `centre` kind that copies C) and, found by
// argument-dependent lookup, `weights_of(Blend)`: the numbers of each blend.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "hq/neighbours.h"
#include "pixel/pixel.h"

namespace mervalo::hq {

// A blend as numbers: the weight of each operand (0 where an operand is
// unused), the power of two the weights sum to, and whether the blend hands
// back its first operand when all weighted operands are equal words. A copy
// of C is the weight 1 on C.
struct blend_weights {
    std::array<pixel, 3> of;
    unsigned shift;
    bool shortcut;
};

// One blend with its operands in weight order; unused operands are C.
template <class Blend>
struct basic_blend_rule {
    Blend kind = Blend::centre;
    neighbour a = C, b = C, c = C;
    constexpr bool operator==(const basic_blend_rule&) const = default;
};

// A cell's rule: `similar`, or, when `first` and `second` name a pair to
// test, `different` where that pair differs and `similar` where it does not.
template <class Blend>
struct basic_cell_rule {
    basic_blend_rule<Blend> similar;
    neighbour first = C, second = C;
    basic_blend_rule<Blend> different = similar;
    constexpr bool tested() const { return first != second; }
    constexpr bool operator==(const basic_cell_rule&) const = default;
};

template <class Blend>
constexpr basic_blend_rule<Blend> mix(Blend kind, neighbour a, neighbour b, neighbour c = C) {
    return {kind, a, b, c};
}
template <class Blend>
constexpr basic_cell_rule<Blend> always(basic_blend_rule<Blend> rule) {
    return {rule, C, C, rule};
}
template <class Blend>
constexpr basic_cell_rule<Blend> if_differ(neighbour first, neighbour second, basic_blend_rule<Blend> different,
                                           basic_blend_rule<Blend> similar) {
    return {similar, first, second, different};
}

// Names inside the rule seen through `x`: every name n becomes x[n], all at once.
template <class Blend>
constexpr basic_blend_rule<Blend> renamed(const basic_blend_rule<Blend>& rule, const exchange& x) {
    return {rule.kind, x[rule.a], x[rule.b], x[rule.c]};
}
template <class Blend>
constexpr basic_cell_rule<Blend> renamed(const basic_cell_rule<Blend>& rule, const exchange& x) {
    return {renamed(rule.similar, x), x[rule.first], x[rule.second], renamed(rule.different, x)};
}

// The rule with its test answered "the two neighbours do not differ".
template <class Blend>
constexpr basic_cell_rule<Blend> untested(const basic_cell_rule<Blend>& rule) {
    return always(rule.similar);
}

// ---- Tables derived from base rules ----

template <class Blend>
using basic_base_rule = basic_cell_rule<Blend> (*)(std::uint8_t);

// Where a cell takes its rule from: a base rule seen through an exchange.
template <class Blend>
struct basic_cell_source {
    basic_base_rule<Blend> base;
    exchange view;
};

// The base rule of the pattern as the cell seen through its view reads it.
template <class Blend>
constexpr basic_cell_rule<Blend> derived_rule(const basic_cell_source<Blend>& cell, std::uint8_t pattern) {
    return renamed(cell.base(rearranged(pattern, cell.view)), cell.view);
}

// The rules of a block's cells, in row order, for every pattern.
template <class Blend, std::size_t Cells>
using basic_rule_table = std::array<std::array<basic_cell_rule<Blend>, Cells>, 256>;

template <class Blend, std::size_t Cells>
constexpr basic_rule_table<Blend, Cells> derived_table(const std::array<basic_cell_source<Blend>, Cells>& cells) {
    basic_rule_table<Blend, Cells> table{};
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t cell = 0; cell < Cells; ++cell) table[p][cell] = derived_rule(cells[cell], std::uint8_t(p));
    return table;
}

// ---- One form for rules that compute the same ----

// The pair of operands of one blend that weigh the same, if any.
enum class equal_operands : std::uint8_t { none, a_b, b_c, a_c };

constexpr equal_operands equal_weights(const blend_weights& w) {
    if (w.of[1] != 0 && w.of[1] == w.of[2]) return equal_operands::b_c;
    if (w.of[2] != 0 && w.of[0] == w.of[2]) return equal_operands::a_c;
    if (w.of[1] != 0 && w.of[0] == w.of[1]) return equal_operands::a_b;
    return equal_operands::none;
}

// Operands of equal weight in ascending order, the tested pair likewise, and
// no test whose answer does not matter.
template <class Blend>
constexpr basic_blend_rule<Blend> canonical(basic_blend_rule<Blend> rule) {
    const auto order = [](neighbour& low, neighbour& high) {
        if (high < low) std::swap(low, high);
    };
    if (rule.kind == Blend::centre) return {};
    switch (equal_weights(weights_of(rule.kind))) {
        case equal_operands::none: break;
        case equal_operands::a_b: order(rule.a, rule.b); break;
        case equal_operands::b_c: order(rule.b, rule.c); break;
        case equal_operands::a_c: order(rule.a, rule.c); break;
    }
    return rule;
}
template <class Blend>
constexpr basic_cell_rule<Blend> canonical(basic_cell_rule<Blend> rule) {
    rule.similar = canonical(rule.similar);
    rule.different = canonical(rule.different);
    if (!rule.tested() || rule.similar == rule.different) return always(rule.similar);
    if (rule.second < rule.first) std::swap(rule.first, rule.second);
    return rule;
}

// ---- The tests a table needs ----

// The rules of both scales test only pairs of edge neighbours that meet at a
// corner. Bit k of a pixel's pair answers is the test of corner_pairs[k].
inline constexpr neighbour corner_pairs[4][2] = {{W, N}, {N, E}, {E, S}, {S, W}};

// The bit of the pair's answer; 0 for a pair that meets at no corner.
constexpr std::uint32_t corner_pair_bit(neighbour first, neighbour second) {
    for (std::uint32_t k = 0; k < 4; ++k) {
        const neighbour a = corner_pairs[k][0], b = corner_pairs[k][1];
        if ((a == first && b == second) || (a == second && b == first)) return 1u << k;
    }
    return 0;
}

// The bit of a pair that a rule tests.
template <neighbour First, neighbour Second>
constexpr std::uint32_t tested_pair_bit() {
    constexpr std::uint32_t bit = corner_pair_bit(First, Second);
    static_assert(bit != 0, "a rule tests a pair that meets at no corner");
    return bit;
}

template <class Table>
constexpr bool tests_corner_pairs_only(const Table& rules) {
    for (const auto& block : rules)
        for (const auto& rule : block)
            if (rule.tested() && corner_pair_bit(rule.first, rule.second) == 0) return false;
    return true;
}

// Whether any rule of a table tests two neighbours, and whether any copies C.
template <class Table>
constexpr bool has_tests(const Table& rules) {
    for (const auto& block : rules)
        for (const auto& rule : block)
            if (rule.tested()) return true;
    return false;
}

template <class Table>
constexpr bool has_copies(const Table& rules) {
    for (const auto& block : rules)
        for (const auto& rule : block)
            if (rule.similar.kind == decltype(rule.similar.kind)::centre ||
                rule.different.kind == decltype(rule.different.kind)::centre)
                return true;
    return false;
}

// The neighbourhood indexed by neighbour name.
using neighbourhood = std::array<pixel, 9>;

}  // namespace mervalo::hq
