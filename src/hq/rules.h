// The cell rules of the HQ filters as data: a blend of named neighbours, or
// one of two blends chosen by a test of two neighbours. Each filter brings
// its own set of blends (`Blend`, an enum with a `centre` kind that copies C)
// and, found by argument-dependent lookup, `equal_weights(Blend)`: which
// operands of a blend weigh the same, so that their order does not matter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "hq/neighbours.h"
#include "pixel/pixel.h"

namespace mervalo::hq {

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

// The base rule of the pattern as the cell seen through `x` reads it.
template <class Rule>
constexpr Rule derived_rule(Rule (*base)(std::uint8_t), std::uint8_t pattern, const exchange& x) {
    return renamed(base(rearranged(pattern, x)), x);
}

// The pair of operands of one blend that weigh the same, if any.
enum class equal_operands : std::uint8_t { none, a_b, b_c, a_c };

// One form for rules that compute the same: operands of equal weight in
// ascending order, the tested pair likewise, and no test whose answer does
// not matter.
template <class Blend>
constexpr basic_blend_rule<Blend> canonical(basic_blend_rule<Blend> rule) {
    const auto order = [](neighbour& low, neighbour& high) {
        if (high < low) std::swap(low, high);
    };
    if (rule.kind == Blend::centre) return {};
    switch (equal_weights(rule.kind)) {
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

// A rule and the patterns it is written for.
template <class Blend>
struct basic_listed_rule {
    std::span<const std::uint8_t> patterns;
    basic_cell_rule<Blend> rule;
};

constexpr bool listed(std::span<const std::uint8_t> patterns, std::uint8_t pattern) {
    for (const std::uint8_t p : patterns)
        if (p == pattern) return true;
    return false;
}

// The rule of the list that holds the pattern, `otherwise` when none does.
template <class Blend>
constexpr basic_cell_rule<Blend> by_list(std::type_identity_t<std::span<const basic_listed_rule<Blend>>> rules,
                                         std::uint8_t pattern, basic_cell_rule<Blend> otherwise) {
    for (const basic_listed_rule<Blend>& list : rules)
        if (listed(list.patterns, pattern)) return list.rule;
    return otherwise;
}

// Every listed pattern has the bits `group` of `group_mask`, and no pattern
// is in two lists; with `complete`, every pattern of the group is listed.
template <class Blend, std::size_t Lists>
constexpr bool lists_partition(const basic_listed_rule<Blend> (&rules)[Lists], std::uint8_t group_mask,
                               std::uint8_t group, bool complete) {
    for (int p = 0; p < 256; ++p) {
        int holding = 0;
        for (const basic_listed_rule<Blend>& list : rules) holding += listed(list.patterns, std::uint8_t(p));
        const bool in_group = (p & group_mask) == group;
        if (holding > (in_group ? 1 : 0) || (complete && in_group && holding == 0)) return false;
    }
    return true;
}

// The neighbourhood indexed by neighbour name.
using neighbourhood = std::array<pixel, 9>;

}  // namespace mervalo::hq
