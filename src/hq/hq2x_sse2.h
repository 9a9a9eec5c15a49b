// HQ2x and HQ2xS with SSE2. The patterns of eight pixels are found at once,
// branch free; a group of eight whose whole surroundings are one colour skips
// them and is written as copies. Four pixels that share a pattern (gradients,
// regular dithers) take a 2 x 2 block writer made for that pattern that fills
// four blocks at once; any other pixel is one blend with per-cell weights
// looked up by its pattern, so busy content costs no unpredictable dispatch.
//
// A span worker handles the columns whose neighbours can be read directly;
// the caller finishes the edge columns with plain code. Row pieces are
// converted into small arrays on the stack (the per-pixel values the tests
// compare), so no source pixel is read outside what the plain form reads.
#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "hq/brightness.h"
#include "hq/hq2x_rules.h"

namespace mervalo::hq::sse2 {

using vec = __m128i;

inline vec load(const pixel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline vec load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(pixel* p, vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void store(std::int16_t* p, vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline vec splat32(std::uint32_t v) { return _mm_set1_epi32(int(v)); }
inline vec splat16(std::int16_t v) { return _mm_set1_epi16(v); }
// a where the mask is set, b elsewhere.
inline vec select(vec mask, vec a, vec b) { return (mask & a) | _mm_andnot_si128(mask, b); }

// ---- Blends of four pixels, one per 32-bit lane ----
//
// Each channel gets a 16-bit lane of its own: red and blue in place, green
// shifted down beside bits 24-31, which are blended too and dropped at the
// end. With weights summing to at most 16 no lane overflows, and a shift per
// lane divides, exactly as the one-word blends do.

inline vec red_blue(vec p) { return p & splat32(0x00FF00FFu); }
inline vec green_low(vec p) { return _mm_srli_epi16(p, 8); }

// The blend from the weighted lane sums of a division by 2^K.
template <unsigned K>
inline vec joined(vec red_blue_sum, vec green_sum) {
    return _mm_srli_epi16(red_blue_sum, K) | (_mm_slli_epi32(_mm_srli_epi16(green_sum, K), 8) & splat32(0xFF00u));
}

template <int Weight>
inline vec weighted(vec lanes) {
    if constexpr (Weight == 1) return lanes;
    else if constexpr (Weight == 2) return _mm_add_epi16(lanes, lanes);
    else return _mm_mullo_epi16(lanes, splat16(Weight));
}

template <unsigned K, int Wa, int Wb, int Wc>
inline vec mix(vec a, vec b, vec c) {
    const vec rb = _mm_add_epi16(_mm_add_epi16(weighted<Wa>(red_blue(a)), weighted<Wb>(red_blue(b))),
                                 weighted<Wc>(red_blue(c)));
    const vec g = _mm_add_epi16(_mm_add_epi16(weighted<Wa>(green_low(a)), weighted<Wb>(green_low(b))),
                                weighted<Wc>(green_low(c)));
    return joined<K>(rb, g);
}

template <unsigned K, int Wa, int Wb>
inline vec mix(vec a, vec b) {
    const vec rb = _mm_add_epi16(weighted<Wa>(red_blue(a)), weighted<Wb>(red_blue(b)));
    const vec g = _mm_add_epi16(weighted<Wa>(green_low(a)), weighted<Wb>(green_low(b)));
    return joined<K>(rb, g);
}

// ---- The tests of two neighbours ----
//
// HQ2x's rules only ever test two edge neighbours that meet at a corner. The
// four tests are computed with the pattern and kept as bits of `pairs`.
inline constexpr neighbour edge_pairs[4][2] = {{W, N}, {N, E}, {E, S}, {S, W}};

constexpr std::uint32_t pair_bit(neighbour first, neighbour second) {
    for (std::uint32_t bit = 0; bit < 4; ++bit) {
        const neighbour a = edge_pairs[bit][0], b = edge_pairs[bit][1];
        if ((a == first && b == second) || (a == second && b == first)) return 1u << bit;
    }
    return 0;
}

// ---- Four-pixel block writers ----

// The nine neighbourhoods of four consecutive pixels, one vector per name.
// pairs holds each pixel's `pairs` in its lane.
struct neighbourhood4 {
    const pixel* above;
    const pixel* current;
    const pixel* below;
    vec pairs;

    vec operator[](neighbour n) const {
        switch (n) {
            case NW: return load(above - 1);
            case N: return load(above);
            case NE: return load(above + 1);
            case W: return load(current - 1);
            case E: return load(current + 1);
            case SW: return load(below - 1);
            case S: return load(below);
            case SE: return load(below + 1);
            default: return load(current);
        }
    }
};

template <blend_rule R>
[[gnu::always_inline]] inline vec blended(const neighbourhood4& w) {
    if constexpr (R.kind == blend::centre) return w[C];
    else if constexpr (R.kind == blend::mix_3_1) return mix<2, 3, 1>(w[R.a], w[R.b]);
    else if constexpr (R.kind == blend::mix_2_1_1) return mix<2, 2, 1, 1>(w[R.a], w[R.b], w[R.c]);
    else if constexpr (R.kind == blend::mix_5_2_1) return mix<3, 5, 2, 1>(w[R.a], w[R.b], w[R.c]);
    else if constexpr (R.kind == blend::mix_3_2_3) return mix<3, 3, 2, 3>(w[R.a], w[R.b], w[R.c]);
    else if constexpr (R.kind == blend::mix_6_1_1) return mix<3, 6, 1, 1>(w[R.a], w[R.b], w[R.c]);
    else return mix<4, 14, 1, 1>(w[R.a], w[R.b], w[R.c]);
}

template <cell_rule R>
[[gnu::always_inline]] inline vec cell_value(const neighbourhood4& w) {
    if constexpr (R.tested()) {
        static_assert(pair_bit(R.first, R.second) != 0);
        const vec similar = _mm_cmpeq_epi32(w.pairs & splat32(pair_bit(R.first, R.second)), _mm_setzero_si128());
        return select(similar, blended<R.similar>(w), blended<R.different>(w));
    }
    else
        return blended<R.similar>(w);
}

// out[0..7] = a0 b0 a1 b1 a2 b2 a3 b3.
inline void store_pairs(pixel* out, vec a, vec b) {
    store(out, _mm_unpacklo_epi32(a, b));
    store(out + 4, _mm_unpackhi_epi32(a, b));
}

using block_writer4 = void (*)(const neighbourhood4&, pixel* top, pixel* bottom);

template <const rule_table& Rules, std::size_t Pattern>
void write_blocks4(const neighbourhood4& w, pixel* top, pixel* bottom) {
    store_pairs(top, cell_value<Rules[Pattern][0]>(w), cell_value<Rules[Pattern][1]>(w));
    store_pairs(bottom, cell_value<Rules[Pattern][2]>(w), cell_value<Rules[Pattern][3]>(w));
}

template <const rule_table& Rules>
inline constexpr std::array<block_writer4, 256> block_writers4 =
    []<std::size_t... Pattern>(std::index_sequence<Pattern...>) {
        return std::array<block_writer4, 256>{&write_blocks4<Rules, Pattern>...};
    }(std::make_index_sequence<256>{});

// ---- Blocks without a dispatch ----
//
// Every cell of both filters is one blend of C and the cell's turned W, N and
// NW, so each can be written with weights over these four that sum to 16 (a
// blend dividing by 2^k has its weights scaled by 2^(4 - k), which divides the
// same). One pixel's four cells become the four lanes of one blend whose
// weights are looked up by the pattern. HQ2x's tested cells pick between two
// weight sets by one of the four tests of neighbouring edge pixels, computed
// with the pattern; a cell that copies C gets C's bits 24-31 back.

// One operand's weights for the four cells, twice per cell: one 16-bit lane
// for blue or green, the other for red or bits 24-31.
struct alignas(16) lane_weights {
    std::int16_t lanes[8];
};

// The weights of C and of the turned W, N and NW, and bits 24-31 of C where a
// cell copies C.
struct alignas(16) cell_weights {
    lane_weights operand[4];
    std::uint32_t copied_bits[4];
};

// similar and different hold the two weight sets; tested[cell] is the bit of
// the cell's test in `pairs`, or 0.
struct block_weights {
    cell_weights similar, different;
    alignas(16) std::uint32_t tested[4];
};
using weight_table = std::array<block_weights, 256>;

constexpr std::array<int, 9> weights_of(const blend_rule& rule) {
    std::array<int, 9> w{};
    switch (rule.kind) {
        case blend::centre: w[C] = 16; break;
        case blend::mix_3_1: w[rule.a] += 12, w[rule.b] += 4; break;
        case blend::mix_2_1_1: w[rule.a] += 8, w[rule.b] += 4, w[rule.c] += 4; break;
        case blend::mix_5_2_1: w[rule.a] += 10, w[rule.b] += 4, w[rule.c] += 2; break;
        case blend::mix_3_2_3: w[rule.a] += 6, w[rule.b] += 4, w[rule.c] += 6; break;
        case blend::mix_6_1_1: w[rule.a] += 12, w[rule.b] += 2, w[rule.c] += 2; break;
        case blend::mix_14_1_1: w[rule.a] += 14, w[rule.b] += 1, w[rule.c] += 1; break;
    }
    return w;
}

// Cell k's operands, in lane order: C and x[W], x[N], x[NW] for the quarter
// turns x of hq2xs_exchanges. HQ2x's mirrored cells name the same four.
constexpr void set_weights(cell_weights& out, std::size_t cell, const blend_rule& rule) {
    const exchange& x = hq2xs_exchanges[cell];
    const std::array<int, 9> w = weights_of(rule);
    const neighbour operands[4] = {C, x[W], x[N], x[NW]};
    for (std::size_t k = 0; k < 4; ++k)
        out.operand[k].lanes[2 * cell] = out.operand[k].lanes[2 * cell + 1] = std::int16_t(w[operands[k]]);
    out.copied_bits[cell] = rule.kind == blend::centre ? 0xFF000000u : 0;
}

constexpr weight_table weights_of(const rule_table& rules) {
    weight_table table{};
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t cell = 0; cell < 4; ++cell) {
            const cell_rule& rule = rules[p][cell];
            set_weights(table[p].similar, cell, rule.similar);
            set_weights(table[p].different, cell, rule.tested() ? rule.different : rule.similar);
            table[p].tested[cell] = rule.tested() ? pair_bit(rule.first, rule.second) : 0;
        }
    return table;
}

// True when every rule's operands lie among the four of its cell (the weights
// of each cell sum to 16) and every test is one of the four edge pairs.
constexpr bool weights_cover_the_rules(const rule_table& rules, const weight_table& table) {
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t lane = 0; lane < 8; ++lane) {
            for (const cell_weights* set : {&table[p].similar, &table[p].different}) {
                int sum = 0;
                for (const lane_weights& operand : set->operand) sum += operand.lanes[lane];
                if (sum != 16) return false;
            }
            if (rules[p][lane / 2].tested() && table[p].tested[lane / 2] == 0) return false;
        }
    return true;
}

inline constexpr weight_table hq2x_weights = weights_of(hq2x_rules);
inline constexpr weight_table hq2xs_weights = weights_of(hq2xs_rules);
static_assert(weights_cover_the_rules(hq2x_rules, hq2x_weights));
static_assert(weights_cover_the_rules(hq2xs_rules, hq2xs_weights));

// HQ2xS, pattern 0x0A: cell (0,0) is mix_2_1_1(C, W, N), cell (0,1)
// mix_3_1(C, NE), its turned NW.
static_assert(hq2xs_weights[0x0A].similar.operand[0].lanes[0] == 8 &&
              hq2xs_weights[0x0A].similar.operand[1].lanes[0] == 4 &&
              hq2xs_weights[0x0A].similar.operand[2].lanes[0] == 4);
static_assert(hq2xs_weights[0x0A].similar.operand[0].lanes[2] == 12 &&
              hq2xs_weights[0x0A].similar.operand[3].lanes[2] == 4);
// HQ2x, pattern 255: where W and N differ cell (0,0) copies C, else it is
// mix_14_1_1(C, N, W).
static_assert(hq2x_weights[255].tested[0] == pair_bit(W, N) &&
              hq2x_weights[255].different.copied_bits[0] == 0xFF000000u &&
              hq2x_weights[255].similar.copied_bits[0] == 0 && hq2x_weights[255].similar.operand[0].lanes[0] == 14);

inline vec load_aligned(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }

// One pixel's neighbourhood as the four operand vectors of its cells.
struct turned_operands {
    vec operand[4];  // C, W N S E, N E W S, NW NE SW SE
};

// Reads above, current and below at -1 to 2.
inline turned_operands operands_at(const pixel* above, const pixel* current, const pixel* below) {
    const auto as_float = [](vec v) { return _mm_castsi128_ps(v); };
    const auto as_int = [](__m128 v) { return _mm_castps_si128(v); };
    // (NW, N, NE, -), (W, C, E, -), (SW, S, SE, -)
    const __m128 a = as_float(load(above - 1)), c = as_float(load(current - 1)), b = as_float(load(below - 1));
    const __m128 w_e_n_n = _mm_shuffle_ps(c, a, _MM_SHUFFLE(1, 1, 2, 0));
    const __m128 s_s_w_e = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 0, 1, 1));
    return {{_mm_shuffle_epi32(as_int(c), _MM_SHUFFLE(1, 1, 1, 1)),
             as_int(_mm_shuffle_ps(w_e_n_n, s_s_w_e, _MM_SHUFFLE(3, 0, 2, 0))),
             as_int(_mm_shuffle_ps(w_e_n_n, s_s_w_e, _MM_SHUFFLE(0, 2, 1, 2))),
             as_int(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)))}};
}

inline void store_cells(pixel* top, pixel* bottom, vec cells) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(top), cells);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bottom), _mm_unpackhi_epi64(cells, cells));
}

// The four cells with per-lane weights weights[0..3] over the operands.
inline vec weighted_cells(const turned_operands& o, const vec weights[4]) {
    vec rb = _mm_setzero_si128(), g = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        rb = _mm_add_epi16(rb, _mm_mullo_epi16(red_blue(o.operand[k]), weights[k]));
        g = _mm_add_epi16(g, _mm_mullo_epi16(green_low(o.operand[k]), weights[k]));
    }
    return joined<4>(rb, g);
}

inline void write_weighted_hq2xs(const pixel* above, const pixel* current, const pixel* below, std::uint8_t pattern,
                                 std::uint8_t, pixel* top, pixel* bottom) {
    const turned_operands o = operands_at(above, current, below);
    const cell_weights& set = hq2xs_weights[pattern].similar;
    const vec weights[4] = {load_aligned(set.operand[0].lanes), load_aligned(set.operand[1].lanes),
                            load_aligned(set.operand[2].lanes), load_aligned(set.operand[3].lanes)};
    store_cells(top, bottom, weighted_cells(o, weights));
}

inline void write_weighted_hq2x(const pixel* above, const pixel* current, const pixel* below, std::uint8_t pattern,
                                std::uint8_t pairs, pixel* top, pixel* bottom) {
    const turned_operands o = operands_at(above, current, below);
    const block_weights& table = hq2x_weights[pattern];
    const vec similar = _mm_cmpeq_epi32(load_aligned(table.tested) & splat32(pairs), _mm_setzero_si128());
    vec weights[4];
    for (int k = 0; k < 4; ++k)
        weights[k] = select(similar, load_aligned(table.similar.operand[k].lanes),
                            load_aligned(table.different.operand[k].lanes));
    const vec copied = select(similar, load_aligned(table.similar.copied_bits),
                              load_aligned(table.different.copied_bits));
    store_cells(top, bottom, weighted_cells(o, weights) | (o.operand[0] & copied));
}

// ---- Patterns of eight pixels ----

// Columns handled per stack-array fill, and the slack after them that lets
// the last eight-pixel group read past the piece.
inline constexpr std::ptrdiff_t piece = 128;
inline constexpr std::ptrdiff_t slack = 16;
using values16 = std::int16_t[piece + slack];

// The eight pixels from p as three vectors of 16-bit red, green and blue.
struct channels8 {
    vec red, green, blue;
};
inline channels8 channels_of8(const pixel* p) {
    const vec byte = splat32(0xFFu);
    const vec low = load(p), high = load(p + 4);
    return {_mm_packs_epi32(_mm_srli_epi32(low, 16) & byte, _mm_srli_epi32(high, 16) & byte),
            _mm_packs_epi32(_mm_srli_epi32(low, 8) & byte, _mm_srli_epi32(high, 8) & byte),
            _mm_packs_epi32(low & byte, high & byte)};
}

// HQ2x compares R + G + B, R - B and 2G - R - B: their differences are the
// sums of the channel differences that delta_differs bounds.
struct delta_values {
    values16 sum, red_blue, colour;
};

inline void set_delta_values(delta_values& out, std::ptrdiff_t i, pixel p) {
    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    out.sum[i] = std::int16_t(r + g + b);
    out.red_blue[i] = std::int16_t(r - b);
    out.colour[i] = std::int16_t(2 * g - r - b);
}

// out[0 .. count) from row[0 .. count); zeros after them, up to the slack.
inline void fill_delta_values(delta_values& out, const pixel* row, std::ptrdiff_t count) {
    std::ptrdiff_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const channels8 c = channels_of8(row + i);
        store(out.sum + i, _mm_add_epi16(_mm_add_epi16(c.red, c.green), c.blue));
        store(out.red_blue + i, _mm_sub_epi16(c.red, c.blue));
        store(out.colour + i, _mm_sub_epi16(_mm_add_epi16(c.green, c.green), _mm_add_epi16(c.red, c.blue)));
    }
    for (; i < count; ++i) set_delta_values(out, i, row[i]);
    for (; i < count + 8; ++i) set_delta_values(out, i, 0);
}

// The values of one pixel with the bounds of the test taken off: a lane of
// (value - (centre - k)), taken as unsigned, exceeds 2k exactly when
// |value - centre| > k (values lie within +-1020, so nothing wraps twice).
struct delta_centre {
    vec sum, red_blue, colour;
};

inline delta_centre delta_at(const delta_values& row, std::ptrdiff_t at) {
    return {_mm_sub_epi16(load(row.sum + at), splat16(192)), _mm_sub_epi16(load(row.red_blue + at), splat16(28)),
            _mm_sub_epi16(load(row.colour + at), splat16(48))};
}

// All ones in the lanes where delta_differs of the pixel at `at` and the
// centre is 1.
inline vec delta_differs8(const delta_values& row, std::ptrdiff_t at, const delta_centre& c) {
    const vec excess = _mm_subs_epu16(_mm_sub_epi16(load(row.sum + at), c.sum), splat16(2 * 192)) |
                       _mm_subs_epu16(_mm_sub_epi16(load(row.red_blue + at), c.red_blue), splat16(2 * 28)) |
                       _mm_subs_epu16(_mm_sub_epi16(load(row.colour + at), c.colour), splat16(2 * 48));
    return ~_mm_cmpeq_epi16(excess, _mm_setzero_si128());
}

// The classification of a piece of a row: the pattern of every pixel and,
// for HQ2x, its tests of neighbouring edge pixels (bits of edge_pairs).
// A group of eight is flat when all thirty pixels around it are one word:
// every block is four copies of it with bits 24-31 cleared (pattern 0).
struct piece_patterns {
    std::uint8_t pattern[piece + slack];
    std::uint8_t pairs[piece + slack];
    bool flat[piece / 8];
};

// True when columns -1 to 8 of the three rows all equal current[0]. The
// current row is looked at first, which ends the test early on busy content.
inline bool flat8(const pixel* above, const pixel* current, const pixel* below) {
    const vec c = splat32(current[0]);
    const auto row_same = [&](const pixel* row) {
        return _mm_cmpeq_epi32(load(row - 1), c) & _mm_cmpeq_epi32(load(row + 3), c) &
               _mm_cmpeq_epi32(load(row + 5), c);
    };
    if (_mm_movemask_epi8(row_same(current)) != 0xFFFF) return false;
    return _mm_movemask_epi8(row_same(above) & row_same(below)) == 0xFFFF;
}

// Records the flat groups of eight that lie wholly in the first count
// columns; true when the group at i is one.
inline bool flat_group(const pixel* above, const pixel* current, const pixel* below, std::ptrdiff_t i,
                       std::ptrdiff_t count, piece_patterns& out) {
    const bool flat = i + 8 <= count && flat8(above + i, current + i, below + i);
    out.flat[i / 8] = flat;
    return flat;
}

inline void store8(std::uint8_t* out, vec lanes16) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lanes16, lanes16));
}

// The pixels at columns 0 .. count of the rows, whose columns -1 and count are
// read as neighbours.
inline void delta_patterns(const pixel* above, const pixel* current, const pixel* below, std::ptrdiff_t count,
                           piece_patterns& out) {
    delta_values rows[3];
    fill_delta_values(rows[0], above - 1, count + 2);
    fill_delta_values(rows[1], current - 1, count + 2);
    fill_delta_values(rows[2], below - 1, count + 2);
    const auto bit = [](int n) { return splat16(std::int16_t(1 << n)); };
    for (std::ptrdiff_t i = 0; i < count; i += 8) {
        if (flat_group(above, current, below, i, count, out)) continue;
        // Array index i + 1 is column i.
        const delta_centre c = delta_at(rows[1], i + 1);
        vec p = delta_differs8(rows[0], i, c) & bit(NW);
        p |= delta_differs8(rows[0], i + 1, c) & bit(N);
        p |= delta_differs8(rows[0], i + 2, c) & bit(NE);
        p |= delta_differs8(rows[1], i, c) & bit(W);
        p |= delta_differs8(rows[1], i + 2, c) & bit(E);
        p |= delta_differs8(rows[2], i, c) & bit(SW);
        p |= delta_differs8(rows[2], i + 1, c) & bit(S);
        p |= delta_differs8(rows[2], i + 2, c) & bit(SE);
        store8(out.pattern + i, p);
        const delta_centre n = delta_at(rows[0], i + 1), s = delta_at(rows[2], i + 1);
        vec pairs = delta_differs8(rows[1], i, n) & bit(0);  // W, N
        pairs |= delta_differs8(rows[1], i + 2, n) & bit(1);  // N, E
        pairs |= delta_differs8(rows[1], i + 2, s) & bit(2);  // E, S
        pairs |= delta_differs8(rows[1], i, s) & bit(3);      // S, W
        store8(out.pairs + i, pairs);
    }
}

// HQ2xS compares brightness values against a threshold set by their range.
inline void fill_brightness(values16& out, const pixel* row, std::ptrdiff_t count) {
    std::ptrdiff_t i = 0;
    const vec top_bits = splat16(0xF8);
    for (; i + 8 <= count; i += 8) {
        const channels8 c = channels_of8(row + i);
        const vec red_green = _mm_add_epi16(c.red & top_bits, c.green & top_bits);
        const vec blue = c.blue & top_bits;
        store(out + i, _mm_add_epi16(_mm_add_epi16(red_green, _mm_add_epi16(red_green, red_green)),
                                     _mm_add_epi16(blue, blue)));
    }
    for (; i < count; ++i) out[i] = std::int16_t(brightness_of(row[i]));
    for (; i < count + 8; ++i) out[i] = 0;
}

// HQ2xS needs no pairs: they are left as zeros.
inline void brightness_patterns(const pixel* above, const pixel* current, const pixel* below,
                                std::ptrdiff_t count, piece_patterns& out) {
    values16 rows[3];
    fill_brightness(rows[0], above - 1, count + 2);
    fill_brightness(rows[1], current - 1, count + 2);
    fill_brightness(rows[2], below - 1, count + 2);
    for (std::ptrdiff_t i = 0; i < count; i += 8) {
        if (flat_group(above, current, below, i, count, out)) continue;
        // In neighbour order; array index i + 1 is column i.
        const vec b[8] = {load(rows[0] + i), load(rows[0] + i + 1), load(rows[0] + i + 2), load(rows[1] + i),
                          load(rows[1] + i + 2), load(rows[2] + i), load(rows[2] + i + 1), load(rows[2] + i + 2)};
        const vec centre = load(rows[1] + i + 1);
        vec max = centre, min = centre;
        for (const vec v : b) {
            max = _mm_max_epi16(max, v);
            min = _mm_min_epi16(min, v);
        }
        const vec range = _mm_sub_epi16(max, min);
        const vec threshold = _mm_srli_epi16(_mm_sub_epi16(_mm_slli_epi16(range, 3), range), 4);
        vec p = _mm_setzero_si128();
        for (int n = 0; n < 8; ++n) {
            const vec d = _mm_sub_epi16(b[n], centre);
            const vec distance = _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
            p |= _mm_cmpgt_epi16(distance, threshold) & splat16(std::int16_t(1 << n));
        }
        p &= _mm_cmpgt_epi16(threshold, splat16(7));
        store8(out.pattern + i, p);
        store8(out.pairs + i, _mm_setzero_si128());
    }
}

// ---- The span worker ----

using pattern_fn = void (*)(const pixel* above, const pixel* current, const pixel* below, std::ptrdiff_t count,
                            piece_patterns& out);
// Writes the block of the pixel the row pointers point at.
using one_block_fn = void (*)(const pixel* above, const pixel* current, const pixel* below, std::uint8_t pattern,
                              std::uint8_t pairs, pixel* top, pixel* bottom);

// The blocks of columns [first, end) of one row; columns first - 1 to end + 1
// are read.
template <const rule_table& Rules, pattern_fn Patterns, one_block_fn One>
void write_span(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
                std::ptrdiff_t first, std::ptrdiff_t end) {
    for (std::ptrdiff_t start = first; start < end; start += piece) {
        const std::ptrdiff_t count = std::min(piece, end - start);
        piece_patterns classes;
        Patterns(above + start, current + start, below + start, count, classes);
        const auto one = [&](std::ptrdiff_t i) {
            const std::ptrdiff_t x = start + i;
            One(above + x, current + x, below + x, classes.pattern[i], classes.pairs[i], top + 2 * x,
                bottom + 2 * x);
        };
        std::ptrdiff_t i = 0;
        for (; i + 4 <= count; i += 4) {
            if (classes.flat[i / 8]) {
                const std::ptrdiff_t x = start + i;
                const vec colour = load(current + x) & splat32(0x00FFFFFFu);
                store_pairs(top + 2 * x, colour, colour);
                store_pairs(bottom + 2 * x, colour, colour);
                continue;
            }
            const std::uint8_t pattern = classes.pattern[i];
            std::uint32_t four;
            std::memcpy(&four, classes.pattern + i, 4);
            if (four == pattern * 0x01010101u) {
                const std::ptrdiff_t x = start + i;
                std::int32_t pairs;
                std::memcpy(&pairs, classes.pairs + i, 4);
                const vec zero = _mm_setzero_si128();
                const vec lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(pairs), zero), zero);
                block_writers4<Rules>[pattern]({above + x, current + x, below + x, lanes}, top + 2 * x,
                                               bottom + 2 * x);
                continue;
            }
            for (std::ptrdiff_t k = i; k < i + 4; ++k) one(k);
        }
        for (; i < count; ++i) one(i);
    }
}

}  // namespace mervalo::hq::sse2

#endif
