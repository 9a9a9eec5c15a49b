// The vector vocabulary with AVX-512 (F, BW, VL): sixteen pixels per vector.
// The functions are compiled for AVX-512 whatever the file's own flags, so a
// file built for the baseline may hold them; only code that runs after the
// processor was found to have AVX-512 calls them. Masks stay vectors, as
// the vocabulary has them: a comparison's mask register is widened to lanes
// of all ones, and select is one bitwise ternary operation.
#pragma once

// GCC 12's intrinsics leave the lanes they do not define uninitialized on
// purpose, which its own warning then reports where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include <array>
#include <cstddef>
#include <cstdint>

#include "pixel/pixel.h"
#include "simd/target_list.h"
#include "simd/target_pragmas.h"

#define MERVALO_BEGIN_avx512 MERVALO_BEGIN_FEATURES(MERVALO_TARGET_FEATURES_avx512)
#define MERVALO_END_avx512 MERVALO_END_FEATURES

MERVALO_BEGIN_avx512

namespace mervalo::simd::avx512 {

struct vec {
    static constexpr std::ptrdiff_t lanes = 16;
    __m512i v;
};

inline vec load(const pixel* p) { return {_mm512_loadu_si512(p)}; }
template <bool Streaming = false>
inline void store(pixel* p, vec a) {
    if constexpr (Streaming)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(p), a.v);
    else
        _mm512_storeu_si512(p, a.v);
}
inline vec splat(pixel p) { return {_mm512_set1_epi32(int(p))}; }

inline vec operator&(vec a, vec b) { return {_mm512_and_si512(a.v, b.v)}; }
inline vec operator|(vec a, vec b) { return {_mm512_or_si512(a.v, b.v)}; }
inline vec operator^(vec a, vec b) { return {_mm512_xor_si512(a.v, b.v)}; }
inline vec and_not(vec a, vec b) { return {_mm512_andnot_si512(a.v, b.v)}; }
inline vec operator+(vec a, vec b) { return {_mm512_add_epi32(a.v, b.v)}; }
inline vec operator-(vec a, vec b) { return {_mm512_sub_epi32(a.v, b.v)}; }
template <int Bits>
inline vec shift_right(vec a) { return {_mm512_srli_epi32(a.v, Bits)}; }
template <int Bits>
inline vec shift_left(vec a) { return {_mm512_slli_epi32(a.v, Bits)}; }

inline __m512i all_ones() { return _mm512_set1_epi32(-1); }
inline vec mask32(__mmask16 holds) { return {_mm512_maskz_mov_epi32(holds, all_ones())}; }
inline vec mask16(__mmask32 holds) { return {_mm512_maskz_mov_epi16(holds, all_ones())}; }

inline vec equal(vec a, vec b) { return mask32(_mm512_cmpeq_epi32_mask(a.v, b.v)); }
inline vec greater(vec a, vec b) { return mask32(_mm512_cmpgt_epi32_mask(a.v, b.v)); }
// Bit by bit, the mask's bit chooses: the ternary table of "m ? a : b".
inline vec select(vec mask, vec a, vec b) { return {_mm512_ternarylogic_epi32(mask.v, a.v, b.v, 0xCA)}; }
inline bool no_lane(vec mask) { return _mm512_test_epi32_mask(mask.v, mask.v) == 0; }
inline bool all_lanes(vec mask) { return _mm512_cmpeq_epi32_mask(mask.v, all_ones()) == 0xFFFF; }

// Lane i of the result is lane index[i] of a (below 16) or of b (16 and up).
template <int... Index>
inline constexpr std::array<std::int32_t, 16> lane_index{Index...};
template <int... Index>
inline __m512i pick_lanes(__m512i a, __m512i b) {
    return _mm512_permutex2var_epi32(a, _mm512_loadu_si512(lane_index<Index...>.data()), b);
}

template <bool Streaming = false>
inline void store_pairs(pixel* out, vec a, vec b) {
    store<Streaming>(out, {pick_lanes<0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23>(a.v, b.v)});
    store<Streaming>(out + 16,
                     {pick_lanes<8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31>(a.v, b.v)});
}

// Word 16j + i of a run of triples is lane (16j + i) / 3 of a, b or c by
// (16j + i) % 3: one permute of a and b gathers their words (b's lanes
// numbered from 16), and a masked permute of c lays its words over them.
template <int J, bool NumberB>
inline constexpr std::array<std::int32_t, 16> triple_lanes = [] {
    std::array<std::int32_t, 16> index{};
    for (int i = 0; i < 16; ++i)
        index[std::size_t(i)] = (16 * J + i) / 3 + (NumberB && (16 * J + i) % 3 == 1 ? 16 : 0);
    return index;
}();
template <int J>
inline constexpr __mmask16 words_of_c = [] {
    unsigned mask = 0;
    for (int i = 0; i < 16; ++i) mask |= unsigned((16 * J + i) % 3 == 2) << i;
    return __mmask16(mask);
}();
template <int J, bool NumberB>
inline __m512i triple_index() { return _mm512_loadu_si512(triple_lanes<J, NumberB>.data()); }

template <int J>
inline vec triple_part(vec a, vec b, vec c) {
    const __m512i ab = _mm512_permutex2var_epi32(a.v, triple_index<J, true>(), b.v);
    return {_mm512_mask_permutexvar_epi32(ab, words_of_c<J>, triple_index<J, false>(), c.v)};
}
template <bool Streaming = false>
inline void store_triples(pixel* out, vec a, vec b, vec c) {
    store<Streaming>(out, triple_part<0>(a, b, c));
    store<Streaming>(out + 16, triple_part<1>(a, b, c));
    store<Streaming>(out + 32, triple_part<2>(a, b, c));
}

// ---- 16-bit and 8-bit lanes ----
// The same 512 bits as 32 16-bit or 64 8-bit lanes, in memory order: the
// packs, which work within each 128-bit quarter, are put in order.

inline vec load16(const std::int16_t* p) { return {_mm512_loadu_si512(p)}; }
inline void store16(std::int16_t* p, vec a) { _mm512_storeu_si512(p, a.v); }
inline vec load_widened8(const std::uint8_t* p) {
    return {_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))};
}
// Negative lanes to 0 first: the narrowing saturates unsigned values.
inline void store_narrowed8(std::uint8_t* p, vec a) {
    const __m256i bytes = _mm512_cvtusepi16_epi8(_mm512_max_epi16(a.v, _mm512_setzero_si512()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), bytes);
}
// The 64-bit pieces of a pack in order: those of a, then those of b.
inline __m512i in_order(__m512i packed) {
    return _mm512_permutexvar_epi64(_mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0), packed);
}
inline vec narrow32(vec a, vec b) { return {in_order(_mm512_packs_epi32(a.v, b.v))}; }

inline vec splat16(std::int16_t v) { return {_mm512_set1_epi16(v)}; }
inline vec add16(vec a, vec b) { return {_mm512_add_epi16(a.v, b.v)}; }
inline vec sub16(vec a, vec b) { return {_mm512_sub_epi16(a.v, b.v)}; }
inline vec mul16(vec a, vec b) { return {_mm512_mullo_epi16(a.v, b.v)}; }
inline vec sub_floor_u16(vec a, vec b) { return {_mm512_subs_epu16(a.v, b.v)}; }
inline vec sub_floor_u8(vec a, vec b) { return {_mm512_subs_epu8(a.v, b.v)}; }
inline vec add_ceil_u8(vec a, vec b) { return {_mm512_adds_epu8(a.v, b.v)}; }
template <int Bits>
inline vec shift_left16(vec a) { return {_mm512_slli_epi16(a.v, Bits)}; }
template <int Bits>
inline vec shift_right16(vec a) { return {_mm512_srli_epi16(a.v, Bits)}; }
template <int Bits>
inline vec shift_right_signed32(vec a) { return {_mm512_srai_epi32(a.v, Bits)}; }
inline vec max16(vec a, vec b) { return {_mm512_max_epi16(a.v, b.v)}; }
inline vec min16(vec a, vec b) { return {_mm512_min_epi16(a.v, b.v)}; }
inline vec max_u8(vec a, vec b) { return {_mm512_max_epu8(a.v, b.v)}; }
inline vec min_u8(vec a, vec b) { return {_mm512_min_epu8(a.v, b.v)}; }
// The rounding-up average of the complements, complemented.
inline vec average_down_u8(vec a, vec b) {
    return {_mm512_xor_si512(_mm512_avg_epu8(_mm512_xor_si512(a.v, all_ones()), _mm512_xor_si512(b.v, all_ones())),
                             all_ones())};
}
inline vec equal16(vec a, vec b) { return mask16(_mm512_cmpeq_epi16_mask(a.v, b.v)); }
inline vec greater16(vec a, vec b) { return mask16(_mm512_cmpgt_epi16_mask(a.v, b.v)); }

// ---- Groups of four 32-bit lanes ----
// A vector is four groups of four 32-bit lanes, its 128-bit quarters, where
// the shuffles and unpacks work.
using quads = vec;
inline constexpr std::ptrdiff_t quad_groups = 4;

template <class At>
inline quads load_quads(At at) {
    const auto group = [&](std::ptrdiff_t g) {
        const void* p = at(g);
        return _mm_loadu_si128(static_cast<const __m128i*>(p));
    };
    const __m512i low = _mm512_castsi128_si512(group(0));
    const __m512i two = _mm512_inserti32x4(low, group(1), 1);
    return {_mm512_inserti32x4(_mm512_inserti32x4(two, group(2), 2), group(3), 3)};
}
inline quads splat_quads(pixel p) { return splat(p); }
template <int L0, int L1, int L2, int L3>
inline vec shuffle32(vec a) { return {_mm512_shuffle_epi32(a.v, _MM_PERM_ENUM(_MM_SHUFFLE(L3, L2, L1, L0)))}; }
template <int A0, int A1, int B0, int B1>
inline vec pick32(vec a, vec b) {
    return {_mm512_castps_si512(
        _mm512_shuffle_ps(_mm512_castsi512_ps(a.v), _mm512_castsi512_ps(b.v), _MM_SHUFFLE(B1, B0, A1, A0)))};
}
// Streaming wants low and high on 32-byte boundaries.
template <bool Streaming = false>
inline void store_halves(pixel* low, pixel* high, vec a) {
    const __m512i halves = in_order(a.v);
    const __m256i first = _mm512_castsi512_si256(halves), second = _mm512_extracti64x4_epi64(halves, 1);
    if constexpr (Streaming) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(low), first);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(high), second);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(low), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(high), second);
    }
}
inline void transpose32(vec (&r)[4]) {
    const __m512i low01 = _mm512_unpacklo_epi32(r[0].v, r[1].v), low23 = _mm512_unpacklo_epi32(r[2].v, r[3].v);
    const __m512i high01 = _mm512_unpackhi_epi32(r[0].v, r[1].v), high23 = _mm512_unpackhi_epi32(r[2].v, r[3].v);
    r[0] = {_mm512_unpacklo_epi64(low01, low23)}, r[1] = {_mm512_unpackhi_epi64(low01, low23)};
    r[2] = {_mm512_unpacklo_epi64(high01, high23)}, r[3] = {_mm512_unpackhi_epi64(high01, high23)};
}

// ---- Bytes within each 128-bit quarter ----

inline vec interleave_low8(vec a, vec b) { return {_mm512_unpacklo_epi8(a.v, b.v)}; }
inline vec interleave_high8(vec a, vec b) { return {_mm512_unpackhi_epi8(a.v, b.v)}; }
inline vec interleave_low64(vec a, vec b) { return {_mm512_unpacklo_epi64(a.v, b.v)}; }
inline vec interleave_high64(vec a, vec b) { return {_mm512_unpackhi_epi64(a.v, b.v)}; }
inline vec shuffle8(vec a, vec index) { return {_mm512_shuffle_epi8(a.v, index.v)}; }
inline vec multiply_add8(vec a, vec b) { return {_mm512_maddubs_epi16(a.v, b.v)}; }
inline vec multiply_add16(vec a, vec b) { return {_mm512_madd_epi16(a.v, b.v)}; }
inline vec narrow16_within_halves(vec a, vec b) { return {_mm512_packus_epi16(a.v, b.v)}; }

}  // namespace mervalo::simd::avx512

MERVALO_END_avx512
