// The vector vocabulary with AVX2: eight pixels per vector. The functions are
// compiled for AVX2 whatever the file's own flags, so a file built for the
// baseline may hold them; only code that runs after the processor was found
// to have AVX2 calls them.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "pixel/pixel.h"
#include "simd/target_list.h"
#include "simd/target_pragmas.h"

#define MERVALO_BEGIN_avx2 MERVALO_BEGIN_FEATURES(MERVALO_TARGET_FEATURES_avx2)
#define MERVALO_END_avx2 MERVALO_END_FEATURES

MERVALO_BEGIN_avx2

namespace mervalo::simd::avx2 {

struct vec {
    static constexpr std::ptrdiff_t lanes = 8;
    __m256i v;
};

inline vec load(const pixel* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
template <bool Streaming = false>
inline void store(pixel* p, vec a) {
    if constexpr (Streaming)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), a.v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v);
}
inline vec splat(pixel p) { return {_mm256_set1_epi32(int(p))}; }

inline vec operator&(vec a, vec b) { return {_mm256_and_si256(a.v, b.v)}; }
inline vec operator|(vec a, vec b) { return {_mm256_or_si256(a.v, b.v)}; }
inline vec operator^(vec a, vec b) { return {_mm256_xor_si256(a.v, b.v)}; }
inline vec and_not(vec a, vec b) { return {_mm256_andnot_si256(a.v, b.v)}; }
inline vec operator+(vec a, vec b) { return {_mm256_add_epi32(a.v, b.v)}; }
inline vec operator-(vec a, vec b) { return {_mm256_sub_epi32(a.v, b.v)}; }
template <int Bits>
inline vec shift_right(vec a) { return {_mm256_srli_epi32(a.v, Bits)}; }
template <int Bits>
inline vec shift_left(vec a) { return {_mm256_slli_epi32(a.v, Bits)}; }

inline vec equal(vec a, vec b) { return {_mm256_cmpeq_epi32(a.v, b.v)}; }
inline vec greater(vec a, vec b) { return {_mm256_cmpgt_epi32(a.v, b.v)}; }
inline vec select(vec mask, vec a, vec b) { return {_mm256_blendv_epi8(b.v, a.v, mask.v)}; }
inline bool no_lane(vec mask) { return _mm256_testz_si256(mask.v, mask.v) != 0; }
inline bool all_lanes(vec mask) { return _mm256_movemask_epi8(mask.v) == -1; }

// The unpacks interleave within each 128-bit half; the permutes put the
// halves in order.
template <bool Streaming = false>
inline void store_pairs(pixel* out, vec a, vec b) {
    const __m256i low = _mm256_unpacklo_epi32(a.v, b.v), high = _mm256_unpackhi_epi32(a.v, b.v);
    store<Streaming>(out, {_mm256_permute2x128_si256(low, high, 0x20)});
    store<Streaming>(out + 8, {_mm256_permute2x128_si256(low, high, 0x31)});
}

// Word 8j + i of the run is lane
// (8j + i) / 3 of a, b or c by (8j + i) % 3: each of the three stores takes
// those lanes from all three and blends.
template <int J>
inline vec triple_part(vec a, vec b, vec c) {
    constexpr auto lane = [](int i) { return (8 * J + i) / 3; };
    constexpr auto lanes_from = [](int source) {
        int mask = 0;
        for (int i = 0; i < 8; ++i) mask |= ((8 * J + i) % 3 == source) << i;
        return mask;
    };
    const __m256i index = _mm256_setr_epi32(lane(0), lane(1), lane(2), lane(3), lane(4), lane(5), lane(6), lane(7));
    const __m256i ab = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a.v, index),
                                          _mm256_permutevar8x32_epi32(b.v, index), lanes_from(1));
    return {_mm256_blend_epi32(ab, _mm256_permutevar8x32_epi32(c.v, index), lanes_from(2))};
}
template <bool Streaming = false>
inline void store_triples(pixel* out, vec a, vec b, vec c) {
    store<Streaming>(out, triple_part<0>(a, b, c));
    store<Streaming>(out + 8, triple_part<1>(a, b, c));
    store<Streaming>(out + 16, triple_part<2>(a, b, c));
}

// ---- 16-bit and 8-bit lanes ----
// The same 256 bits as sixteen 16-bit or thirty-two 8-bit lanes, in memory
// order: the packs, which work within each 128-bit half, are put in order.

inline vec load16(const std::int16_t* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
inline void store16(std::int16_t* p, vec a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v); }
inline vec load_widened8(const std::uint8_t* p) {
    return {_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))};
}
inline void store_narrowed8(std::uint8_t* p, vec a) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a.v, a.v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}
inline vec narrow32(vec a, vec b) { return {_mm256_permute4x64_epi64(_mm256_packs_epi32(a.v, b.v), 0xD8)}; }

inline vec splat16(std::int16_t v) { return {_mm256_set1_epi16(v)}; }
inline vec add16(vec a, vec b) { return {_mm256_add_epi16(a.v, b.v)}; }
inline vec sub16(vec a, vec b) { return {_mm256_sub_epi16(a.v, b.v)}; }
inline vec mul16(vec a, vec b) { return {_mm256_mullo_epi16(a.v, b.v)}; }
inline vec sub_floor_u16(vec a, vec b) { return {_mm256_subs_epu16(a.v, b.v)}; }
inline vec sub_floor_u8(vec a, vec b) { return {_mm256_subs_epu8(a.v, b.v)}; }
inline vec add_ceil_u8(vec a, vec b) { return {_mm256_adds_epu8(a.v, b.v)}; }
template <int Bits>
inline vec shift_left16(vec a) { return {_mm256_slli_epi16(a.v, Bits)}; }
template <int Bits>
inline vec shift_right16(vec a) { return {_mm256_srli_epi16(a.v, Bits)}; }
template <int Bits>
inline vec shift_right_signed32(vec a) { return {_mm256_srai_epi32(a.v, Bits)}; }
inline vec max16(vec a, vec b) { return {_mm256_max_epi16(a.v, b.v)}; }
inline vec min16(vec a, vec b) { return {_mm256_min_epi16(a.v, b.v)}; }
inline vec max_u8(vec a, vec b) { return {_mm256_max_epu8(a.v, b.v)}; }
inline vec min_u8(vec a, vec b) { return {_mm256_min_epu8(a.v, b.v)}; }
// The rounding-up average of the complements, complemented.
inline vec average_down_u8(vec a, vec b) {
    const __m256i ones = _mm256_set1_epi32(-1);
    return {_mm256_xor_si256(_mm256_avg_epu8(_mm256_xor_si256(a.v, ones), _mm256_xor_si256(b.v, ones)), ones)};
}
inline vec equal16(vec a, vec b) { return {_mm256_cmpeq_epi16(a.v, b.v)}; }
inline vec greater16(vec a, vec b) { return {_mm256_cmpgt_epi16(a.v, b.v)}; }

// ---- Groups of four 32-bit lanes ----
// A vector is two groups of four 32-bit lanes, its 128-bit halves, where
// AVX2's shuffles and unpacks work; these operations work within each group.
using quads = vec;
inline constexpr std::ptrdiff_t quad_groups = 2;

template <class At>
inline quads load_quads(At at) {
    const void *first = at(0), *second = at(1);
    const __m128i low = _mm_loadu_si128(static_cast<const __m128i*>(first));
    return {_mm256_inserti128_si256(_mm256_castsi128_si256(low), _mm_loadu_si128(static_cast<const __m128i*>(second)), 1)};
}
inline quads splat_quads(pixel p) { return splat(p); }
template <int L0, int L1, int L2, int L3>
inline vec shuffle32(vec a) { return {_mm256_shuffle_epi32(a.v, _MM_SHUFFLE(L3, L2, L1, L0))}; }
template <int A0, int A1, int B0, int B1>
inline vec pick32(vec a, vec b) {
    return {_mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a.v), _mm256_castsi256_ps(b.v), _MM_SHUFFLE(B1, B0, A1, A0)))};
}
// Streaming wants low and high on 16-byte boundaries.
template <bool Streaming = false>
inline void store_halves(pixel* low, pixel* high, vec a) {
    const __m256i halves = _mm256_permute4x64_epi64(a.v, 0xD8);
    const __m128i first = _mm256_castsi256_si128(halves), second = _mm256_extracti128_si256(halves, 1);
    if constexpr (Streaming) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(low), first);
        _mm_stream_si128(reinterpret_cast<__m128i*>(high), second);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high), second);
    }
}
inline void transpose32(vec (&r)[4]) {
    const __m256i low01 = _mm256_unpacklo_epi32(r[0].v, r[1].v), low23 = _mm256_unpacklo_epi32(r[2].v, r[3].v);
    const __m256i high01 = _mm256_unpackhi_epi32(r[0].v, r[1].v), high23 = _mm256_unpackhi_epi32(r[2].v, r[3].v);
    r[0] = {_mm256_unpacklo_epi64(low01, low23)}, r[1] = {_mm256_unpackhi_epi64(low01, low23)};
    r[2] = {_mm256_unpacklo_epi64(high01, high23)}, r[3] = {_mm256_unpackhi_epi64(high01, high23)};
}

// ---- Bytes within each 128-bit half ----

inline vec interleave_low8(vec a, vec b) { return {_mm256_unpacklo_epi8(a.v, b.v)}; }
inline vec interleave_high8(vec a, vec b) { return {_mm256_unpackhi_epi8(a.v, b.v)}; }
inline vec interleave_low64(vec a, vec b) { return {_mm256_unpacklo_epi64(a.v, b.v)}; }
inline vec interleave_high64(vec a, vec b) { return {_mm256_unpackhi_epi64(a.v, b.v)}; }
inline vec shuffle8(vec a, vec index) { return {_mm256_shuffle_epi8(a.v, index.v)}; }
inline vec multiply_add8(vec a, vec b) { return {_mm256_maddubs_epi16(a.v, b.v)}; }
inline vec multiply_add16(vec a, vec b) { return {_mm256_madd_epi16(a.v, b.v)}; }
inline vec narrow16_within_halves(vec a, vec b) { return {_mm256_packus_epi16(a.v, b.v)}; }

}  // namespace mervalo::simd::avx2

MERVALO_END_avx2
