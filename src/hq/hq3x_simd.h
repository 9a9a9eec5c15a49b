// Four neighbourhoods at once for HQ3x and HQ3xS: the nine pixel positions of
// four consecutive source pixels as nine SSE2 vectors, one lane per pixel,
// classified together and without branches. The row worker then writes each
// lane's block through a window onto these vectors.
#pragma once

#include <cstdint>

#include "hq/hq3x_rules.h"
#include "hq/neighbours.h"
#include "pixel/pixel.h"
#include "pixel/similarity.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mervalo::hq::three_by_three {

// HQ3x's rules test only pairs of edge neighbours that meet at a corner:
// W and N, N and E, E and S, S and W. Their bit in a lane's pair tests.
constexpr int corner_pair(neighbour a, neighbour b) {
    const auto is = [&](neighbour x, neighbour y) { return (a == x && b == y) || (a == y && b == x); };
    return is(W, N) ? 0 : is(N, E) ? 1 : is(E, S) ? 2 : is(S, W) ? 3 : -1;
}

constexpr bool tests_corner_pairs_only(const rule_table& rules) {
    for (const block_rules& block : rules)
        for (const cell_rule& rule : block)
            if (rule.tested() && corner_pair(rule.first, rule.second) < 0) return false;
    return true;
}
static_assert(tests_corner_pairs_only(hq3x_rules));

// The pixel positions of four neighbourhoods in neighbour order (NW ... SE,
// then C), four lanes each, and for HQ3x the answers of the four corner-pair
// tests of each lane, one bit per pair.
struct lanes_of_four {
    alignas(16) pixel pixels[9][4];
    alignas(16) std::uint32_t pairs_differ[4];
};

// Lane `lane` of a group as a block writer reads it.
struct lane_window {
    const lanes_of_four& group;
    unsigned lane;
    pixel operator[](neighbour n) const { return group.pixels[n][lane]; }
    template <neighbour A, neighbour B>
    int differs() const {
        static_assert(corner_pair(A, B) >= 0);
        return int(group.pairs_differ[lane] >> corner_pair(A, B) & 1);
    }
};

#if defined(__SSE2__)

namespace sse2 {

// yuv_of in every lane.
inline __m128i yuv_of(__m128i p) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i r = _mm_and_si128(_mm_srli_epi32(p, 16), byte);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), byte);
    const __m128i b = _mm_and_si128(p, byte);
    const __m128i r_plus_b = _mm_add_epi32(r, b);
    const __m128i luma = _mm_slli_epi32(_mm_add_epi32(r_plus_b, g), 14);
    const __m128i red_blue = _mm_slli_epi32(_mm_sub_epi32(r, b), 4);
    const __m128i green = _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(g, g), r_plus_b), 3);
    return _mm_add_epi32(_mm_add_epi32(luma, red_blue), _mm_add_epi32(green, _mm_set1_epi32(8320)));
}

// All ones in the lanes whose packed values are similar: no field's byte
// differs by more than its limit (lower 6, middle 7, upper 48; the top byte
// of a packed value is always 0).
inline __m128i yuv_similar(__m128i ya, __m128i yb) {
    const __m128i distance = _mm_sub_epi8(_mm_max_epu8(ya, yb), _mm_min_epu8(ya, yb));
    const __m128i excess = _mm_subs_epu8(distance, _mm_set1_epi32(0x00300706));
    return _mm_cmpeq_epi32(excess, _mm_setzero_si128());
}

// Loads the nine positions of the pixels at columns x to x + 3 into `group`
// (columns x - 1 to x + 4 are read) and returns the lanes whose neighbourhood
// is one colour, every word equal to the centre's.
inline __m128i load_group(lanes_of_four& group, __m128i (&v)[9], const pixel* above, const pixel* current,
                          const pixel* below, std::ptrdiff_t x) {
    const auto load = [](const pixel* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    v[NW] = load(above + x - 1), v[N] = load(above + x), v[NE] = load(above + x + 1);
    v[W] = load(current + x - 1), v[C] = load(current + x), v[E] = load(current + x + 1);
    v[SW] = load(below + x - 1), v[S] = load(below + x), v[SE] = load(below + x + 1);
    __m128i flat = _mm_set1_epi32(-1);
    for (unsigned n = NW; n <= C; ++n) {
        _mm_store_si128(reinterpret_cast<__m128i*>(group.pixels[n]), v[n]);
        flat = _mm_and_si128(flat, _mm_cmpeq_epi32(v[n], v[C]));
    }
    return flat;
}

// HQ3x's patterns of the four lanes; the corner-pair tests go to `group` for
// the cell rules.
inline __m128i yuv_patterns(lanes_of_four& group, const __m128i (&v)[9]) {
    __m128i yuv[9];
    for (unsigned n = NW; n <= C; ++n) yuv[n] = yuv_of(v[n]);
    __m128i pattern = _mm_setzero_si128();
    for (unsigned n = NW; n <= SE; ++n)
        pattern = _mm_or_si128(pattern, _mm_andnot_si128(yuv_similar(yuv[C], yuv[n]), _mm_set1_epi32(1 << n)));
    const neighbour pairs[4][2] = {{W, N}, {N, E}, {E, S}, {S, W}};
    __m128i differ = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k)
        differ = _mm_or_si128(differ, _mm_andnot_si128(yuv_similar(yuv[pairs[k][0]], yuv[pairs[k][1]]),
                                                       _mm_set1_epi32(1 << corner_pair(pairs[k][0], pairs[k][1]))));
    _mm_store_si128(reinterpret_cast<__m128i*>(group.pairs_differ), differ);
    return pattern;
}

// brightness_of in every lane.
inline __m128i brightness_of(__m128i p) {
    const __m128i top_bits = _mm_and_si128(p, _mm_set1_epi32(0x00F8F8F8));
    const __m128i r = _mm_srli_epi32(top_bits, 16);
    const __m128i g = _mm_and_si128(_mm_srli_epi32(top_bits, 8), _mm_set1_epi32(0xF8));
    const __m128i b = _mm_and_si128(top_bits, _mm_set1_epi32(0xF8));
    const __m128i r_plus_g = _mm_add_epi32(r, g);
    return _mm_add_epi32(_mm_add_epi32(r_plus_g, _mm_add_epi32(r_plus_g, r_plus_g)), _mm_add_epi32(b, b));
}

// HQ3xS's patterns of the four lanes. Brightness values lie in 0 to 1984, so
// the 16-bit maximum and minimum work on them in place: the upper half of
// every lane is 0.
inline __m128i brightness_patterns(const __m128i (&v)[9]) {
    __m128i brightness[9];
    for (unsigned n = NW; n <= C; ++n) brightness[n] = brightness_of(v[n]);
    __m128i max = brightness[C], min = brightness[C];
    for (unsigned n = NW; n <= SE; ++n) {
        max = _mm_max_epi16(max, brightness[n]);
        min = _mm_min_epi16(min, brightness[n]);
    }
    const __m128i range = _mm_sub_epi32(max, min);
    const __m128i threshold = _mm_srli_epi32(_mm_sub_epi32(_mm_slli_epi32(range, 3), range), 4);
    __m128i pattern = _mm_setzero_si128();
    for (unsigned n = NW; n <= SE; ++n) {
        const __m128i distance = _mm_sub_epi32(_mm_max_epi16(brightness[n], brightness[C]),
                                               _mm_min_epi16(brightness[n], brightness[C]));
        pattern = _mm_or_si128(pattern, _mm_and_si128(_mm_cmpgt_epi32(distance, threshold), _mm_set1_epi32(1 << n)));
    }
    // A range whose threshold is 7 or less sets no bit.
    return _mm_and_si128(pattern, _mm_cmpgt_epi32(threshold, _mm_set1_epi32(7)));
}

// The blocks of four one-colour neighbourhoods: each row of the three is
// c0 c0 c0 c1 | c1 c1 c2 c2 | c2 c3 c3 c3.
inline void write_flat(__m128i centre, pixel* top, pixel* middle, pixel* bottom) {
    const __m128i first = _mm_shuffle_epi32(centre, _MM_SHUFFLE(1, 0, 0, 0));
    const __m128i second = _mm_shuffle_epi32(centre, _MM_SHUFFLE(2, 2, 1, 1));
    const __m128i third = _mm_shuffle_epi32(centre, _MM_SHUFFLE(3, 3, 3, 2));
    for (pixel* row : {top, middle, bottom}) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4), second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8), third);
    }
}

}  // namespace sse2

#endif

}  // namespace mervalo::hq::three_by_three
