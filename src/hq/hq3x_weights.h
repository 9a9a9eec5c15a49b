// HQ3xS's rules as weights, for blending four blocks at once without a
// dispatch on the pattern. Every cell rule is a weighted sum, in sixteenths,
// of at most four pixels: C and, through the cell's exchange, the corner
// cell's NW, N and W (the diagonal, the vertical and the horizontal
// neighbour of the cell; an edge cell uses only its vertical one). The
// weights of each blend scaled to sixteen give the same floor: (3a + b) / 4
// is (12a + 4b) / 16.
#pragma once

#include <array>
#include <cstdint>

#include "hq/hq3x_rules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mervalo::hq::three_by_three {

// The four slots of a cell, in the byte order of its weight word.
enum slot : unsigned { slot_centre, slot_diagonal, slot_vertical, slot_horizontal };
inline constexpr unsigned slots = 4;

// The outer cells in row order, without the centre (1,1).
inline constexpr std::size_t outer_cells[8] = {0, 1, 2, 3, 5, 6, 7, 8};

constexpr std::array<neighbour, slots> slot_neighbours(const exchange& view) {
    return {C, view[NW], view[N], view[W]};
}

struct weighted_blend {
    std::array<std::uint8_t, 3> weights;  // of operands a, b, c
};

constexpr weighted_blend sixteenths(blend kind) {
    switch (kind) {
        case blend::centre: return {{16, 0, 0}};
        case blend::mix_3_1_eq: return {{12, 4, 0}};
        case blend::mix_7_1_eq: return {{14, 2, 0}};
        case blend::mix_1_1_eq: return {{8, 8, 0}};
        case blend::mix_2_1_1_eq: return {{8, 4, 4}};
        case blend::mix_2_7_7_eq: return {{2, 7, 7}};
    }
    return {};
}

// Bytes 0 to 3: the weights of the slots; 0 where an operand has no slot,
// which `weights_cover_every_rule` rules out.
constexpr std::uint32_t weight_word(const blend_rule& rule, const exchange& view) {
    const std::array<neighbour, slots> at = slot_neighbours(view);
    const weighted_blend w = sixteenths(rule.kind);
    const neighbour operands[3] = {rule.a, rule.b, rule.c};
    std::uint32_t sum[slots] = {};
    for (int k = 0; k < 3; ++k)
        for (unsigned s = 0; s < slots; ++s)
            if (w.weights[std::size_t(k)] != 0 && operands[k] == at[s]) {
                sum[s] += w.weights[std::size_t(k)];
                break;
            }
    return sum[0] | sum[1] << 8 | sum[2] << 16 | sum[3] << 24;
}

using weight_table = std::array<std::array<std::uint32_t, 8>, 256>;

constexpr weight_table derived_weights(const rule_table& rules, const cell_sources& sources) {
    weight_table table{};
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t k = 0; k < 8; ++k) {
            const std::size_t cell = outer_cells[k];
            table[p][k] = weight_word(rules[p][cell].similar, sources[cell].view);
        }
    return table;
}

inline constexpr weight_table hq3xs_weights = derived_weights(hq3xs_rules, hq3xs_cells);

// Every operand found its slot: the weights of every cell add up to 16, no
// test is left to answer, and C or the horizontal slot is an operand.
constexpr bool weights_cover_every_rule(const weight_table& weights, const rule_table& rules) {
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t k = 0; k < 8; ++k) {
            const std::uint32_t w = weights[p][k];
            if ((w & 0xFF) + (w >> 8 & 0xFF) + (w >> 16 & 0xFF) + (w >> 24) != 16) return false;
            if (rules[p][outer_cells[k]].tested()) return false;
            // The word a shortcut hands back: C, or the horizontal slot
            // where C has no weight (the first operand of mix_1_1_eq).
            if ((w & 0xFF) == 0 && (w >> 24) == 0) return false;
        }
    return true;
}
static_assert(weights_cover_every_rule(hq3xs_weights, hq3xs_rules));
// Pattern 0x0A: (0,0) is mix_2_7_7_eq(C, W, N), (0,1) mix_7_1_eq(C, N),
// (0,2) turned once mix_3_1_eq(C, NE), its diagonal.
static_assert(hq3xs_weights[0x0A][0] == (2u | 7u << 16 | 7u << 24));
static_assert(hq3xs_weights[0x0A][1] == (14u | 2u << 16));
static_assert(hq3xs_weights[0x0A][2] == (12u | 4u << 8));

#if defined(__SSE2__)

namespace sse2 {

// The red-blue and the green lane of every pixel position, green shifted
// down so that 16-bit products of both stay below 2^16.
struct split_lanes {
    __m128i red_blue[9], green[9];
};

inline split_lanes split(const __m128i (&v)[9]) {
    split_lanes lanes;
    for (unsigned n = NW; n <= C; ++n) {
        lanes.red_blue[n] = _mm_and_si128(v[n], _mm_set1_epi32(0x00FF00FF));
        lanes.green[n] = _mm_and_si128(_mm_srli_epi32(v[n], 8), _mm_set1_epi32(0xFF));
    }
    return lanes;
}

// Cell K (of the outer cells) of four blocks, from the four lanes' weight
// words of that cell. A blend whose operands are all one word hands back
// that word, bits 24-31 included.
template <const cell_sources& Sources, std::size_t K>
inline __m128i weighted_cell(__m128i weight_words, const __m128i (&v)[9], const split_lanes& lanes) {
    constexpr std::array<neighbour, slots> at = slot_neighbours(Sources[outer_cells[K]].view);
    const __m128i byte = _mm_set1_epi32(0xFF);
    __m128i red_blue = _mm_setzero_si128(), green = _mm_setzero_si128(), mismatch = _mm_setzero_si128();
    const __m128i centre_weight = _mm_and_si128(weight_words, byte);
    const __m128i use_horizontal = _mm_cmpeq_epi32(centre_weight, _mm_setzero_si128());
    const __m128i first = _mm_or_si128(_mm_and_si128(use_horizontal, v[at[slot_horizontal]]),
                                       _mm_andnot_si128(use_horizontal, v[at[slot_centre]]));
    for (unsigned s = 0; s < slots; ++s) {
        const __m128i weight = _mm_and_si128(_mm_srli_epi32(weight_words, int(8 * s)), byte);
        const __m128i both_halves = _mm_or_si128(weight, _mm_slli_epi32(weight, 16));
        red_blue = _mm_add_epi16(red_blue, _mm_mullo_epi16(lanes.red_blue[at[s]], both_halves));
        green = _mm_add_epi16(green, _mm_mullo_epi16(lanes.green[at[s]], weight));
        mismatch = _mm_or_si128(mismatch, _mm_andnot_si128(_mm_cmpeq_epi32(v[at[s]], first), weight));
    }
    const __m128i blend = _mm_or_si128(_mm_srli_epi16(red_blue, 4),
                                       _mm_and_si128(_mm_slli_epi32(green, 4), _mm_set1_epi32(0xFF00)));
    const __m128i shortcut = _mm_cmpeq_epi32(mismatch, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(shortcut, first), _mm_andnot_si128(shortcut, blend));
}

// One destination row of four blocks from its three cells of each:
// a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3.
template <int Order>
inline __m128i pick(__m128i x, __m128i y) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(y), Order));
}

inline void store_interleaved(pixel* row, __m128i a, __m128i b, __m128i c) {
    const __m128i ab_low = _mm_unpacklo_epi32(a, b), ab_high = _mm_unpackhi_epi32(a, b);
    const __m128i bc_low = _mm_unpacklo_epi32(b, c), bc_high = _mm_unpackhi_epi32(b, c);
    const __m128i ca_low = _mm_unpacklo_epi32(c, a), ca_high = _mm_unpackhi_epi32(c, a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), pick<_MM_SHUFFLE(3, 0, 1, 0)>(ab_low, ca_low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4), pick<_MM_SHUFFLE(1, 0, 3, 2)>(bc_low, ab_high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8), pick<_MM_SHUFFLE(3, 2, 3, 0)>(ca_high, bc_high));
}

// The four blocks of a group by the weights of their patterns.
template <const weight_table& Weights, const cell_sources& Sources>
inline void write_weighted(const __m128i (&v)[9], const std::uint32_t (&patterns)[4], pixel* top, pixel* middle,
                           pixel* bottom) {
    const auto load = [&](unsigned lane, std::size_t half) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Weights[patterns[lane]].data() + 4 * half));
    };
    // Transposed: words[k] holds cell k's weight word of every lane.
    __m128i words[8];
    for (std::size_t half = 0; half < 2; ++half) {
        const __m128i l01_low = _mm_unpacklo_epi32(load(0, half), load(1, half));
        const __m128i l23_low = _mm_unpacklo_epi32(load(2, half), load(3, half));
        const __m128i l01_high = _mm_unpackhi_epi32(load(0, half), load(1, half));
        const __m128i l23_high = _mm_unpackhi_epi32(load(2, half), load(3, half));
        words[4 * half + 0] = _mm_unpacklo_epi64(l01_low, l23_low);
        words[4 * half + 1] = _mm_unpackhi_epi64(l01_low, l23_low);
        words[4 * half + 2] = _mm_unpacklo_epi64(l01_high, l23_high);
        words[4 * half + 3] = _mm_unpackhi_epi64(l01_high, l23_high);
    }
    const split_lanes lanes = split(v);
    store_interleaved(top, weighted_cell<Sources, 0>(words[0], v, lanes), weighted_cell<Sources, 1>(words[1], v, lanes),
                      weighted_cell<Sources, 2>(words[2], v, lanes));
    store_interleaved(middle, weighted_cell<Sources, 3>(words[3], v, lanes), v[C],
                      weighted_cell<Sources, 4>(words[4], v, lanes));
    store_interleaved(bottom, weighted_cell<Sources, 5>(words[5], v, lanes),
                      weighted_cell<Sources, 6>(words[6], v, lanes), weighted_cell<Sources, 7>(words[7], v, lanes));
}

}  // namespace sse2

#endif

}  // namespace mervalo::hq::three_by_three
