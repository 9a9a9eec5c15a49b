// HQ2x and HQ2xS with SSE2: the patterns of eight pixels at once, branch
// free, and a 2 x 2 block writer per pattern that fills the blocks of four
// pixels at once. Runs of four pixels that share a pattern (flat areas,
// gradients, regular dithers) take the four-pixel writer; any other pixel
// takes the one-pixel writer of the same rule table.
//
// A span worker handles the columns whose left and right neighbours can be
// read directly; the caller finishes clamped edge columns with plain code.
// Row pieces are converted into small arrays on the stack (the per-pixel
// values the similarity tests compare), so every source pixel is read only
// where the plain form reads it.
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
// shifted down. With weights summing to at most 16 no lane overflows, and a
// shift per lane divides, exactly as the one-word blends do.

inline vec red_blue(vec p) { return p & splat32(0x00FF00FFu); }
inline vec green_low(vec p) { return _mm_srli_epi32(p, 8) & splat32(0x000000FFu); }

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
    return _mm_srli_epi16(rb, K) | _mm_slli_epi32(_mm_srli_epi16(g, K), 8);
}

template <unsigned K, int Wa, int Wb>
inline vec mix(vec a, vec b) {
    const vec rb = _mm_add_epi16(weighted<Wa>(red_blue(a)), weighted<Wb>(red_blue(b)));
    const vec g = _mm_add_epi16(weighted<Wa>(green_low(a)), weighted<Wb>(green_low(b)));
    return _mm_srli_epi16(rb, K) | _mm_slli_epi32(_mm_srli_epi16(g, K), 8);
}

// ---- The channel-difference test on four pairs ----

// |x| > k per 32-bit lane, as a mask.
inline vec magnitude_above(vec x, int k) {
    const vec sign = _mm_srai_epi32(x, 31);
    return _mm_cmpgt_epi32(_mm_sub_epi32(x ^ sign, sign), splat32(std::uint32_t(k)));
}

// All ones in the lanes where delta_differs(a, b) is 1.
inline vec delta_differs(vec a, vec b) {
    const vec byte = splat32(0xFFu);
    const vec dr = _mm_sub_epi32(_mm_srli_epi32(a, 16) & byte, _mm_srli_epi32(b, 16) & byte);
    const vec dg = _mm_sub_epi32(_mm_srli_epi32(a, 8) & byte, _mm_srli_epi32(b, 8) & byte);
    const vec db = _mm_sub_epi32(a & byte, b & byte);
    const vec colour = _mm_sub_epi32(_mm_add_epi32(dg, dg), _mm_add_epi32(dr, db));
    return magnitude_above(_mm_add_epi32(_mm_add_epi32(dr, dg), db), 192) |
           magnitude_above(_mm_sub_epi32(dr, db), 28) | magnitude_above(colour, 48);
}

// ---- Four-pixel block writers ----

// The nine neighbourhoods of four consecutive pixels, one vector per name.
struct neighbourhood4 {
    const pixel* above;
    const pixel* current;
    const pixel* below;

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
    if constexpr (R.tested())
        return select(delta_differs(w[R.first], w[R.second]), blended<R.different>(w), blended<R.similar>(w));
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

// ---- HQ2xS without a dispatch ----
//
// Every HQ2xS cell is one blend of C and the cell's turned W, N and NW, so
// each can be written with weights over these four that sum to 16 (a blend
// dividing by 2^k has its weights scaled by 2^(4 - k), which divides the same).
// One pixel's four cells become the four lanes of one blend whose weights are
// looked up by the pattern: no branch on the pattern at all.

// The weights of one operand for the four cells, twice per cell: one 16-bit
// lane for red or blue, the other for green (or the unused high lane).
struct alignas(16) lane_weights {
    std::int16_t lanes[8];
};
// C, then the turned W, N and NW of each cell.
using block_weights = std::array<lane_weights, 4>;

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

// The operands of cell k are C and x[W], x[N], x[NW] for its exchange x.
constexpr std::array<block_weights, 256> weight_table(const rule_table& rules, const cell_exchanges& cells) {
    std::array<block_weights, 256> table{};
    for (std::size_t p = 0; p < 256; ++p)
        for (std::size_t cell = 0; cell < 4; ++cell) {
            const exchange& x = cells[cell];
            const std::array<int, 9> w = weights_of(rules[p][cell].similar);
            const neighbour operands[4] = {C, x[W], x[N], x[NW]};
            for (std::size_t k = 0; k < 4; ++k)
                table[p][k].lanes[2 * cell] = table[p][k].lanes[2 * cell + 1] = std::int16_t(w[operands[k]]);
        }
    return table;
}

// True when no rule names an operand outside C and the turned W, N and NW.
constexpr bool weights_cover_the_rules(const std::array<block_weights, 256>& table) {
    for (const block_weights& block : table)
        for (int lane = 0; lane < 8; ++lane)
            if (block[0].lanes[lane] + block[1].lanes[lane] + block[2].lanes[lane] + block[3].lanes[lane] != 16)
                return false;
    return true;
}

inline constexpr std::array<block_weights, 256> hq2xs_weights = weight_table(hq2xs_rules, hq2xs_exchanges);
static_assert(weights_cover_the_rules(hq2xs_weights));

inline vec weighted_lanes(vec operand, const lane_weights& w, vec& green) {
    const vec weights = _mm_load_si128(reinterpret_cast<const __m128i*>(w.lanes));
    green = _mm_add_epi16(green, _mm_mullo_epi16(green_low(operand), weights));
    return _mm_mullo_epi16(red_blue(operand), weights);
}

// The block of the pixel at x; reads above, current and below at x - 1 to
// x + 2.
inline void write_weighted_block(const pixel* above, const pixel* current, const pixel* below, std::uint8_t pattern,
                                 pixel* top, pixel* bottom) {
    const auto as_float = [](vec v) { return _mm_castsi128_ps(v); };
    const auto as_int = [](__m128 v) { return _mm_castps_si128(v); };
    // (NW, N, NE, -), (W, C, E, -), (SW, S, SE, -)
    const __m128 a = as_float(load(above - 1)), c = as_float(load(current - 1)), b = as_float(load(below - 1));
    const __m128 w_e_n_n = _mm_shuffle_ps(c, a, _MM_SHUFFLE(1, 1, 2, 0));
    const __m128 s_s_w_e = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 0, 1, 1));
    const vec centre = _mm_shuffle_epi32(as_int(c), _MM_SHUFFLE(1, 1, 1, 1));
    const vec turned_w = as_int(_mm_shuffle_ps(w_e_n_n, s_s_w_e, _MM_SHUFFLE(3, 0, 2, 0)));  // W N S E
    const vec turned_n = as_int(_mm_shuffle_ps(w_e_n_n, s_s_w_e, _MM_SHUFFLE(0, 2, 1, 2)));  // N E W S
    const vec turned_nw = as_int(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));            // NW NE SW SE
    const block_weights& w = hq2xs_weights[pattern];
    vec green = _mm_setzero_si128();
    vec rb = weighted_lanes(centre, w[0], green);
    rb = _mm_add_epi16(rb, weighted_lanes(turned_w, w[1], green));
    rb = _mm_add_epi16(rb, weighted_lanes(turned_n, w[2], green));
    rb = _mm_add_epi16(rb, weighted_lanes(turned_nw, w[3], green));
    const vec cells = _mm_srli_epi16(rb, 4) | _mm_slli_epi32(_mm_srli_epi16(green, 4), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(top), cells);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bottom), _mm_unpackhi_epi64(cells, cells));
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

// |a - b| > k per 16-bit lane, as a mask; a and b lie within +-1020.
inline vec distance_above16(vec a, vec b, std::int16_t k) {
    const vec d = _mm_sub_epi16(a, b);
    return _mm_cmpgt_epi16(_mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d)), splat16(k));
}

struct delta_centre {
    vec sum, red_blue, colour;
};

inline vec delta_differs8(const delta_values& row, std::ptrdiff_t at, const delta_centre& c) {
    return distance_above16(load(row.sum + at), c.sum, 192) |
           distance_above16(load(row.red_blue + at), c.red_blue, 28) |
           distance_above16(load(row.colour + at), c.colour, 48);
}

// pattern[0 .. count) of the pixels at columns 0 .. count of the rows, whose
// columns -1 and count are read as neighbours.
inline void delta_patterns(const pixel* above, const pixel* current, const pixel* below, std::ptrdiff_t count,
                           std::uint8_t* pattern) {
    delta_values rows[3];
    fill_delta_values(rows[0], above - 1, count + 2);
    fill_delta_values(rows[1], current - 1, count + 2);
    fill_delta_values(rows[2], below - 1, count + 2);
    for (std::ptrdiff_t i = 0; i < count; i += 8) {
        // Array index i + 1 is column i.
        const delta_centre c{load(rows[1].sum + i + 1), load(rows[1].red_blue + i + 1),
                             load(rows[1].colour + i + 1)};
        const auto bit = [](int n) { return splat16(std::int16_t(1 << n)); };
        vec p = delta_differs8(rows[0], i, c) & bit(NW);
        p |= delta_differs8(rows[0], i + 1, c) & bit(N);
        p |= delta_differs8(rows[0], i + 2, c) & bit(NE);
        p |= delta_differs8(rows[1], i, c) & bit(W);
        p |= delta_differs8(rows[1], i + 2, c) & bit(E);
        p |= delta_differs8(rows[2], i, c) & bit(SW);
        p |= delta_differs8(rows[2], i + 1, c) & bit(S);
        p |= delta_differs8(rows[2], i + 2, c) & bit(SE);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pattern + i), _mm_packus_epi16(p, p));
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

inline void brightness_patterns(const pixel* above, const pixel* current, const pixel* below,
                                std::ptrdiff_t count, std::uint8_t* pattern) {
    values16 rows[3];
    fill_brightness(rows[0], above - 1, count + 2);
    fill_brightness(rows[1], current - 1, count + 2);
    fill_brightness(rows[2], below - 1, count + 2);
    for (std::ptrdiff_t i = 0; i < count; i += 8) {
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
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pattern + i), _mm_packus_epi16(p, p));
    }
}

// ---- The span worker ----

using pattern_fn = void (*)(const pixel* above, const pixel* current, const pixel* below, std::ptrdiff_t count,
                            std::uint8_t* pattern);
// Writes the block of the pixel the row pointers point at.
using one_block_fn = void (*)(const pixel* above, const pixel* current, const pixel* below, std::uint8_t pattern,
                              pixel* top, pixel* bottom);

template <const rule_table& Rules>
void write_one_block(const pixel* above, const pixel* current, const pixel* below, std::uint8_t pattern,
                     pixel* top, pixel* bottom) {
    const neighbourhood w{above[-1], above[0], above[1], current[-1], current[1],
                          below[-1], below[0], below[1], current[0]};
    block_writers<Rules>[pattern](w, top, bottom);
}

// The blocks of columns [first, end) of one row; columns first - 1 to end are
// read as neighbours, and whatever One reads beyond.
template <const rule_table& Rules, pattern_fn Patterns, one_block_fn One>
void write_span(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
                std::ptrdiff_t first, std::ptrdiff_t end) {
    for (std::ptrdiff_t start = first; start < end; start += piece) {
        const std::ptrdiff_t count = std::min(piece, end - start);
        std::uint8_t pattern[piece + slack];
        Patterns(above + start, current + start, below + start, count, pattern);
        std::ptrdiff_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const std::ptrdiff_t x = start + i;
            std::uint32_t four;
            std::memcpy(&four, pattern + i, 4);
            if (four == pattern[i] * 0x01010101u) {
                block_writers4<Rules>[pattern[i]]({above + x, current + x, below + x}, top + 2 * x, bottom + 2 * x);
                continue;
            }
            for (std::ptrdiff_t k = x; k < x + 4; ++k)
                One(above + k, current + k, below + k, pattern[k - start], top + 2 * k, bottom + 2 * k);
        }
        for (; i < count; ++i) {
            const std::ptrdiff_t x = start + i;
            One(above + x, current + x, below + x, pattern[i], top + 2 * x, bottom + 2 * x);
        }
    }
}

}  // namespace mervalo::hq::sse2

#endif
