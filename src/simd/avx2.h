// The vector vocabulary with AVX2: eight pixels per vector. The functions are
// compiled for AVX2 whatever the file's own flags, so a file built for the
// baseline may hold them; only code that runs after the processor was found
// to have AVX2 calls them.
#pragma once

#include <immintrin.h>

#include "pixel/pixel.h"
#include "simd/sse2.h"
#include "simd/target_pragmas.h"

MERVALO_BEGIN_AVX2

namespace mervalo::simd::avx2 {

struct vec {
    static constexpr std::ptrdiff_t lanes = 8;
    __m256i v;
};

inline vec load(const pixel* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
inline void store(pixel* p, vec a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v); }
inline vec splat(pixel p) { return {_mm256_set1_epi32(int(p))}; }

inline vec operator&(vec a, vec b) { return {_mm256_and_si256(a.v, b.v)}; }
inline vec operator|(vec a, vec b) { return {_mm256_or_si256(a.v, b.v)}; }
inline vec operator^(vec a, vec b) { return {_mm256_xor_si256(a.v, b.v)}; }
// NOT a AND b.
inline vec and_not(vec a, vec b) { return {_mm256_andnot_si256(a.v, b.v)}; }
inline vec operator+(vec a, vec b) { return {_mm256_add_epi32(a.v, b.v)}; }
inline vec operator-(vec a, vec b) { return {_mm256_sub_epi32(a.v, b.v)}; }
template <int Bits>
inline vec shift_right(vec a) { return {_mm256_srli_epi32(a.v, Bits)}; }
template <int Bits>
inline vec shift_left(vec a) { return {_mm256_slli_epi32(a.v, Bits)}; }

inline vec equal(vec a, vec b) { return {_mm256_cmpeq_epi32(a.v, b.v)}; }
// Lanes compared as signed 32-bit integers.
inline vec greater(vec a, vec b) { return {_mm256_cmpgt_epi32(a.v, b.v)}; }
// a where the mask is set, b elsewhere.
inline vec select(vec mask, vec a, vec b) { return {_mm256_blendv_epi8(b.v, a.v, mask.v)}; }
inline bool no_lane(vec mask) { return _mm256_testz_si256(mask.v, mask.v) != 0; }
inline bool all_lanes(vec mask) { return _mm256_movemask_epi8(mask.v) == -1; }

// out[0..15] = a0 b0 a1 b1 ... a7 b7. The unpacks interleave within each
// 128-bit half; the permutes put the halves in order.
inline void store_pairs(pixel* out, vec a, vec b) {
    const __m256i low = _mm256_unpacklo_epi32(a.v, b.v), high = _mm256_unpackhi_epi32(a.v, b.v);
    store(out, {_mm256_permute2x128_si256(low, high, 0x20)});
    store(out + 8, {_mm256_permute2x128_si256(low, high, 0x31)});
}

// out[0..23] = a0 b0 c0 ... a7 b7 c7, as two runs of four.
inline sse2::vec low_half(vec a) { return {_mm256_castsi256_si128(a.v)}; }
inline sse2::vec high_half(vec a) { return {_mm256_extracti128_si256(a.v, 1)}; }
inline void store_triples(pixel* out, vec a, vec b, vec c) {
    sse2::store_triples(out, low_half(a), low_half(b), low_half(c));
    sse2::store_triples(out + 12, high_half(a), high_half(b), high_half(c));
}

}  // namespace mervalo::simd::avx2

MERVALO_END_AVX2
