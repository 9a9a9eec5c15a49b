// The vector operations the HQ fast rows are written in: one 128-bit vector
// seen as four 32-bit, eight 16-bit or sixteen 8-bit lanes, the lane width in
// the name wherever it matters. This is the only place the fast rows name
// SSE2 instructions; bitwise and, or and not are the vector operators.
#pragma once

#if defined(__SSE2__) && !defined(MERVALO_NO_SIMD)

#include <emmintrin.h>

#include <cstdint>

namespace mervalo::hq::sse2 {

using vec = __m128i;

inline vec load(const void* p) { return _mm_loadu_si128(static_cast<const vec*>(p)); }
inline vec load_aligned(const void* p) { return _mm_load_si128(static_cast<const vec*>(p)); }
inline void store(void* p, vec v) { _mm_storeu_si128(static_cast<vec*>(p), v); }
inline void store_aligned(void* p, vec v) { _mm_store_si128(static_cast<vec*>(p), v); }
// Lanes 0 and 1 (32-bit) only.
inline void store_low(void* p, vec v) { _mm_storel_epi64(static_cast<vec*>(p), v); }
// Lane 0 (32-bit) from a word, the others 0.
inline vec from_word(std::uint32_t v) { return _mm_cvtsi32_si128(int(v)); }

inline vec zero() { return _mm_setzero_si128(); }
inline vec splat32(std::uint32_t v) { return _mm_set1_epi32(int(v)); }
inline vec splat16(std::int16_t v) { return _mm_set1_epi16(v); }

inline vec add16(vec a, vec b) { return _mm_add_epi16(a, b); }
inline vec sub16(vec a, vec b) { return _mm_sub_epi16(a, b); }
inline vec mul16(vec a, vec b) { return _mm_mullo_epi16(a, b); }
inline vec add32(vec a, vec b) { return _mm_add_epi32(a, b); }
inline vec sub32(vec a, vec b) { return _mm_sub_epi32(a, b); }
inline vec sub8(vec a, vec b) { return _mm_sub_epi8(a, b); }
// Unsigned subtraction that stops at 0.
inline vec sub_floor_u8(vec a, vec b) { return _mm_subs_epu8(a, b); }
inline vec sub_floor_u16(vec a, vec b) { return _mm_subs_epu16(a, b); }

template <int K>
inline vec shift_left16(vec v) { return _mm_slli_epi16(v, K); }
template <int K>
inline vec shift_right16(vec v) { return _mm_srli_epi16(v, K); }
template <int K>
inline vec shift_left32(vec v) { return _mm_slli_epi32(v, K); }
template <int K>
inline vec shift_right32(vec v) { return _mm_srli_epi32(v, K); }
template <int K>
inline vec shift_right_signed32(vec v) { return _mm_srai_epi32(v, K); }

// Signed 16-bit and unsigned 8-bit maxima and minima.
inline vec max16(vec a, vec b) { return _mm_max_epi16(a, b); }
inline vec min16(vec a, vec b) { return _mm_min_epi16(a, b); }
inline vec max_u8(vec a, vec b) { return _mm_max_epu8(a, b); }
inline vec min_u8(vec a, vec b) { return _mm_min_epu8(a, b); }

// All ones in the lanes where the comparison holds (signed for greater).
inline vec equal32(vec a, vec b) { return _mm_cmpeq_epi32(a, b); }
inline vec equal16(vec a, vec b) { return _mm_cmpeq_epi16(a, b); }
inline vec greater32(vec a, vec b) { return _mm_cmpgt_epi32(a, b); }
inline vec greater16(vec a, vec b) { return _mm_cmpgt_epi16(a, b); }

// a where the mask is set, b where it is clear; a and_not b is b without
// the bits of a.
inline vec and_not(vec a, vec b) { return _mm_andnot_si128(a, b); }
inline vec select(vec mask, vec a, vec b) { return b ^ ((a ^ b) & mask); }

// The 32-bit lanes of a then b narrowed to 16 bits, saturating signed; the
// 16-bit lanes of a then b narrowed to 8 bits, saturating unsigned.
inline vec narrow32(vec a, vec b) { return _mm_packs_epi32(a, b); }
inline vec narrow16(vec a, vec b) { return _mm_packus_epi16(a, b); }

// One bit per 8-bit lane, and one per 32-bit lane from its top bit.
inline unsigned mask8(vec v) { return unsigned(_mm_movemask_epi8(v)); }
inline unsigned mask32(vec v) { return unsigned(_mm_movemask_ps(_mm_castsi128_ps(v))); }

// Alternating lanes of the low (or high) halves of a and b: a0 b0 a1 b1.
inline vec interleave_low32(vec a, vec b) { return _mm_unpacklo_epi32(a, b); }
inline vec interleave_high32(vec a, vec b) { return _mm_unpackhi_epi32(a, b); }
inline vec interleave_low64(vec a, vec b) { return _mm_unpacklo_epi64(a, b); }
inline vec interleave_high64(vec a, vec b) { return _mm_unpackhi_epi64(a, b); }
inline vec interleave_low16(vec a, vec b) { return _mm_unpacklo_epi16(a, b); }
inline vec interleave_low8(vec a, vec b) { return _mm_unpacklo_epi8(a, b); }

// 32-bit lanes by index: lane k of the result is lane Lk of v.
template <int L0, int L1, int L2, int L3>
inline vec lanes(vec v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(L3, L2, L1, L0)); }
// Lanes A0 and A1 of a, then lanes B0 and B1 of b.
template <int A0, int A1, int B0, int B1>
inline vec pick(vec a, vec b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(B1, B0, A1, A0)));
}

}  // namespace mervalo::hq::sse2

#endif
