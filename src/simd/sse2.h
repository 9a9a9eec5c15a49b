// The vector vocabulary with SSE2, which every x86-64 processor has: four
// pixels per vector. Loads and stores are unaligned; a mask is all ones in a
// lane where a test holds.
#pragma once

#include <emmintrin.h>

#include "pixel/pixel.h"

namespace mervalo::simd::sse2 {

struct vec {
    static constexpr std::ptrdiff_t lanes = 4;
    __m128i v;
};

inline vec load(const pixel* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
inline void store(pixel* p, vec a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v); }
inline vec splat(pixel p) { return {_mm_set1_epi32(int(p))}; }

inline vec operator&(vec a, vec b) { return {_mm_and_si128(a.v, b.v)}; }
inline vec operator|(vec a, vec b) { return {_mm_or_si128(a.v, b.v)}; }
inline vec operator^(vec a, vec b) { return {_mm_xor_si128(a.v, b.v)}; }
// NOT a AND b.
inline vec and_not(vec a, vec b) { return {_mm_andnot_si128(a.v, b.v)}; }
inline vec operator+(vec a, vec b) { return {_mm_add_epi32(a.v, b.v)}; }
inline vec operator-(vec a, vec b) { return {_mm_sub_epi32(a.v, b.v)}; }
template <int Bits>
inline vec shift_right(vec a) { return {_mm_srli_epi32(a.v, Bits)}; }
template <int Bits>
inline vec shift_left(vec a) { return {_mm_slli_epi32(a.v, Bits)}; }

inline vec equal(vec a, vec b) { return {_mm_cmpeq_epi32(a.v, b.v)}; }
// Lanes compared as signed 32-bit integers.
inline vec greater(vec a, vec b) { return {_mm_cmpgt_epi32(a.v, b.v)}; }
// a where the mask is set, b elsewhere.
inline vec select(vec mask, vec a, vec b) { return (mask & a) | and_not(mask, b); }
inline bool no_lane(vec mask) { return _mm_movemask_epi8(mask.v) == 0; }
inline bool all_lanes(vec mask) { return _mm_movemask_epi8(mask.v) == 0xFFFF; }

// out[0..7] = a0 b0 a1 b1 a2 b2 a3 b3: the cells of two columns of 2 x 2 blocks.
inline void store_pairs(pixel* out, vec a, vec b) {
    store(out, {_mm_unpacklo_epi32(a.v, b.v)});
    store(out + 4, {_mm_unpackhi_epi32(a.v, b.v)});
}

// out[0..11] = a0 b0 c0 a1 b1 c1 a2 b2 c2 a3 b3 c3: one row of four 3 x 3 blocks.
inline void store_triples(pixel* out, vec a, vec b, vec c) {
    const __m128 fa = _mm_castsi128_ps(a.v), fb = _mm_castsi128_ps(b.v), fc = _mm_castsi128_ps(c.v);
    const __m128 a0a1b0b1 = _mm_shuffle_ps(fa, fb, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 c0c0a1a1 = _mm_shuffle_ps(fc, fa, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128 b1b1c1c1 = _mm_shuffle_ps(fb, fc, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 a2a2b2b2 = _mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 c2c2a3a3 = _mm_shuffle_ps(fc, fa, _MM_SHUFFLE(3, 3, 2, 2));
    const __m128 b3b3c3c3 = _mm_shuffle_ps(fb, fc, _MM_SHUFFLE(3, 3, 3, 3));
    store(out, {_mm_castps_si128(_mm_shuffle_ps(a0a1b0b1, c0c0a1a1, _MM_SHUFFLE(2, 0, 2, 0)))});
    store(out + 4, {_mm_castps_si128(_mm_shuffle_ps(b1b1c1c1, a2a2b2b2, _MM_SHUFFLE(2, 0, 2, 0)))});
    store(out + 8, {_mm_castps_si128(_mm_shuffle_ps(c2c2a3a3, b3b3c3c3, _MM_SHUFFLE(2, 0, 2, 0)))});
}

}  // namespace mervalo::simd::sse2
