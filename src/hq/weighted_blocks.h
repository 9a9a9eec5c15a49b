// Blocks blended by the weights of their patterns, with no dispatch on the
// pattern: on busy content the pattern changes from pixel to pixel, and 256
// block writers do not stay in the instruction cache. A cell that copies C,
// or a blend that takes its shortcut, hands back a whole word, bits 24-31
// included.
#pragma once

#if defined(__SSE2__) && !defined(MERVALO_NO_SIMD)

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "hq/lane_blends.h"
#include "hq/vector.h"
#include "hq/weights.h"
#include "pixel/pixel.h"

namespace mervalo::hq::sse2 {

// ---- The 2 x 2 block: one pixel, its four cells in the four lanes ----

// The slots of the four cells: C C C C, NW NE SW SE, N E W S, W N S E. Reads
// the rows at columns -1 to 2.
struct slot_vectors {
    vec of[slots];
};

inline slot_vectors slots_2x(const pixel* above, const pixel* current, const pixel* below) {
    // (NW, N, NE, -), (W, C, E, -), (SW, S, SE, -)
    const vec a = load(above - 1), c = load(current - 1), b = load(below - 1);
    const vec w_e_n_n = pick<0, 2, 1, 1>(c, a);
    const vec s_s_w_e = pick<1, 1, 0, 2>(b, c);
    return {{lanes<1, 1, 1, 1>(c), pick<0, 2, 0, 2>(a, b), pick<2, 1, 2, 0>(w_e_n_n, s_s_w_e),
             pick<0, 2, 0, 3>(w_e_n_n, s_s_w_e)}};
}

// The block of the pixel the row pointers point at; `pairs` holds its
// answers to the corner-pair tests.
template <const auto& Rules>
inline void write_weighted_2x(const pixel* above, const pixel* current, const pixel* below, std::uint8_t pattern,
                              std::uint8_t pairs, pixel* top, pixel* bottom) {
    static_assert(weights_cover(Rules, turns_2x));
    constexpr bool tested = has_tests(Rules);
    const block_weights& table = weights_2x_of<Rules>[pattern];
    const slot_vectors slot = slots_2x(above, current, below);
    // All ones in the lanes whose cell takes the weights of `similar`.
    const vec similar = tested ? equal32(load_aligned(table.tested) & splat32(pairs), zero()) : splat32(~0u);
    const auto chosen = [&](const auto& in_similar, const auto& in_different) {
        return tested ? select(similar, load_aligned(in_similar), load_aligned(in_different)) : load_aligned(in_similar);
    };
    lane_sums sums;
    for (unsigned s = 0; s < slots; ++s)
        sums.add(channels(slot.of[s]), chosen(table.similar.slot[s].lanes, table.different.slot[s].lanes));
    vec cells = sums.divided<4>();
    if constexpr (has_copies(Rules)) cells |= slot.of[slot_centre] & chosen(table.similar.copied_bits, table.different.copied_bits);
    store_low(top, cells);
    store_low(bottom, interleave_high64(cells, cells));
}

// ---- The 3 x 3 block: four pixels, one cell of each in the four lanes ----

// Outer cell K of four blocks, from the four lanes' weight words of that cell.
template <std::size_t K>
inline vec weighted_cell_3x(vec words, const vec (&v)[9], const channel_lanes (&lanes)[9]) {
    constexpr std::array<neighbour, slots> at = slot_neighbours(turns_3x[outer_cells[K]]);
    const vec byte = splat32(0xFFu);
    const vec use_horizontal = equal32(words & byte, zero());
    const vec first = select(use_horizontal, v[at[slot_horizontal]], v[at[slot_centre]]);
    lane_sums sums;
    vec mismatch = zero();
    [&]<int... S>(std::integer_sequence<int, S...>) {
        const auto add = [&]<int Slot>() {
            const vec weight = shift_right32<8 * Slot>(words) & byte;
            sums.add(lanes[at[Slot]], weight | shift_left32<16>(weight));
            mismatch |= and_not(equal32(v[at[Slot]], first), weight);
        };
        (add.template operator()<S>(), ...);
    }(std::make_integer_sequence<int, slots>{});
    return select(equal32(mismatch, zero()), first, sums.divided<4>());
}

// One destination row of four blocks from their three cells of it:
// a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3.
inline void store_interleaved(pixel* row, vec a, vec b, vec c) {
    const vec ab_low = interleave_low32(a, b), ab_high = interleave_high32(a, b);
    const vec bc_low = interleave_low32(b, c), bc_high = interleave_high32(b, c);
    const vec ca_low = interleave_low32(c, a), ca_high = interleave_high32(c, a);
    store(row, pick<0, 1, 0, 3>(ab_low, ca_low));
    store(row + 4, pick<2, 3, 0, 1>(bc_low, ab_high));
    store(row + 8, pick<0, 3, 2, 3>(ca_high, bc_high));
}

// The four blocks of the pixels at columns x to x + 3, whose nine positions
// are v, by the weights of their patterns.
template <const auto& Rules>
inline void write_weighted_3x(const vec (&v)[9], const std::uint32_t (&patterns)[4], pixel* const out[3],
                              std::ptrdiff_t x) {
    static_assert(weights_3x_cover(Rules));
    const weights_3x& weights = weights_3x_of<Rules>;
    const auto load_half = [&](unsigned lane, std::size_t half) { return load(weights[patterns[lane]].data() + 4 * half); };
    // Transposed: words[k] holds outer cell k's weight word of every lane.
    vec words[8];
    for (std::size_t half = 0; half < 2; ++half) {
        const vec l01_low = interleave_low32(load_half(0, half), load_half(1, half));
        const vec l23_low = interleave_low32(load_half(2, half), load_half(3, half));
        const vec l01_high = interleave_high32(load_half(0, half), load_half(1, half));
        const vec l23_high = interleave_high32(load_half(2, half), load_half(3, half));
        words[4 * half + 0] = interleave_low64(l01_low, l23_low);
        words[4 * half + 1] = interleave_high64(l01_low, l23_low);
        words[4 * half + 2] = interleave_low64(l01_high, l23_high);
        words[4 * half + 3] = interleave_high64(l01_high, l23_high);
    }
    channel_lanes lanes[9];
    for (unsigned n = NW; n <= C; ++n) lanes[n] = channels(v[n]);
    pixel *const top = out[0] + 3 * x, *const middle = out[1] + 3 * x, *const bottom = out[2] + 3 * x;
    store_interleaved(top, weighted_cell_3x<0>(words[0], v, lanes), weighted_cell_3x<1>(words[1], v, lanes),
                      weighted_cell_3x<2>(words[2], v, lanes));
    store_interleaved(middle, weighted_cell_3x<3>(words[3], v, lanes), v[C], weighted_cell_3x<4>(words[4], v, lanes));
    store_interleaved(bottom, weighted_cell_3x<5>(words[5], v, lanes), weighted_cell_3x<6>(words[6], v, lanes),
                      weighted_cell_3x<7>(words[7], v, lanes));
}

}  // namespace mervalo::hq::sse2

#endif
