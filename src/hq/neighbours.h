// Names of the 3 x 3 neighbourhood of the HQ family, the bit of each in the
// `pattern`, and the exchanges (mirrors and quarter turns) through which one
// cell's rules give another's.
#pragma once

#include <array>
#include <cstdint>

namespace mervalo::hq {

// The eight neighbours in pattern bit order (NW is bit 0), then the centre.
enum neighbour : std::uint8_t { NW, N, NE, W, E, SW, S, SE, C };

// An exchange maps every name to the name it becomes; C stays C.
using exchange = std::array<neighbour, 9>;

inline constexpr exchange identity{NW, N, NE, W, E, SW, S, SE, C};
inline constexpr exchange mirror_left_right{NE, N, NW, E, W, SE, S, SW, C};
inline constexpr exchange mirror_top_bottom{SW, S, SE, W, E, NW, N, NE, C};
inline constexpr exchange half_turn{SE, S, SW, E, W, NE, N, NW, C};
// Mirror on the diagonal through NW and SE, and on the one through NE and SW.
inline constexpr exchange mirror_falling_diagonal{NW, W, SW, N, S, NE, E, SE, C};
inline constexpr exchange mirror_rising_diagonal{SE, E, NE, S, N, SW, W, NW, C};
// One clockwise quarter turn: NW to NE, N to E, NE to SE, E to S, ...
inline constexpr exchange quarter_turn{NE, E, SE, N, S, NW, W, SW, C};

constexpr exchange then(const exchange& first, const exchange& second) {
    exchange result{};
    for (int n = 0; n < 9; ++n) result[n] = second[first[n]];
    return result;
}

// The pattern as the cell seen through `x` reads it: bit k of the result is
// the bit of neighbour x[k]. Rules looked up at this index name their
// operands through x as well (operand n becomes x[n]).
constexpr std::uint8_t rearranged(std::uint8_t pattern, const exchange& x) {
    std::uint8_t index = 0;
    for (int k = 0; k < 8; ++k) index |= std::uint8_t(((pattern >> x[k]) & 1u) << k);
    return index;
}

inline constexpr exchange three_quarter_turn = then(half_turn, quarter_turn);

// The turn that brings the top-left cell of a block (or the top edge cell)
// onto each cell, in row order. Through it a cell's own diagonal, vertical
// and horizontal neighbours are the turned NW, N and W.
inline constexpr std::array<exchange, 4> turns_2x{identity, quarter_turn, three_quarter_turn, half_turn};
inline constexpr std::array<exchange, 9> turns_3x{identity,           identity,     quarter_turn,
                                                  three_quarter_turn, identity,     quarter_turn,
                                                  three_quarter_turn, half_turn,    half_turn};

static_assert(rearranged(0x0A, quarter_turn) == 0x48);
static_assert(rearranged(0x0A, then(quarter_turn, quarter_turn)) == 0x50);
static_assert(rearranged(0x0A, then(then(quarter_turn, quarter_turn), quarter_turn)) == 0x12);
static_assert(then(quarter_turn, quarter_turn) == half_turn);
static_assert(rearranged(3, mirror_left_right) == 6);

}  // namespace mervalo::hq
