// The vector vocabulary with SSE2, which every x86-64 processor has: four
// pixels per vector.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "pixel/pixel.h"

// The family's baseline: compiled with the file's own flags.
#define MERVALO_BEGIN_sse2
#define MERVALO_END_sse2

namespace mervalo::simd::sse2 {

// Maps the vector operations onto 128-bit SSE2 registers, four pixels at a time. One `vec` serves
// 32-, 16- and 8-bit lanes alike: the operation chosen sets the width, and nothing is converted in
// between. Comparisons fill a lane with ones or zeros, and select and the movemask tests rely on
// that form. Loads take any address, but the streaming stores need aligned ones. quads is `vec`
// itself, so group operations and lane operations combine freely.
struct vec {
    static constexpr std::ptrdiff_t lanes = 4;
    __m128i v;
};

inline vec load(const pixel* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
template <bool Streaming = false>
inline void store(pixel* p, vec a) {
    // A streaming store needs p on a 16-byte boundary and faults otherwise. It is also weakly
    // ordered: making it visible in order to another thread takes a fence, which is not issued
    // here.
    if constexpr (Streaming)
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), a.v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v);
}
inline vec splat(pixel p) { return {_mm_set1_epi32(int(p))}; }

inline vec operator&(vec a, vec b) { return {_mm_and_si128(a.v, b.v)}; }
inline vec operator|(vec a, vec b) { return {_mm_or_si128(a.v, b.v)}; }
inline vec operator^(vec a, vec b) { return {_mm_xor_si128(a.v, b.v)}; }
inline vec and_not(vec a, vec b) { return {_mm_andnot_si128(a.v, b.v)}; }
inline vec operator+(vec a, vec b) { return {_mm_add_epi32(a.v, b.v)}; }
inline vec operator-(vec a, vec b) { return {_mm_sub_epi32(a.v, b.v)}; }
template <int Bits>
inline vec shift_right(vec a) { return {_mm_srli_epi32(a.v, Bits)}; }
template <int Bits>
inline vec shift_left(vec a) { return {_mm_slli_epi32(a.v, Bits)}; }

inline vec equal(vec a, vec b) { return {_mm_cmpeq_epi32(a.v, b.v)}; }
inline vec greater(vec a, vec b) { return {_mm_cmpgt_epi32(a.v, b.v)}; }
// SSE2 has no blend instruction, so the choice is made from bitwise operations, and mask lanes
// must be all ones or all zeros.
inline vec select(vec mask, vec a, vec b) { return (mask & a) | and_not(mask, b); }
// movemask gathers only the top bit of each of the 16 bytes. That is enough for a comparison mask,
// but a lane holding 1 would pass for empty.
inline bool no_lane(vec mask) { return _mm_movemask_epi8(mask.v) == 0; }
inline bool all_lanes(vec mask) { return _mm_movemask_epi8(mask.v) == 0xFFFF; }

// Writes eight pixels, a0 b0 a1 b1 and then a2 b2 a3 b3; streaming puts the 16-byte boundary rule
// on out.
template <bool Streaming = false>
inline void store_pairs(pixel* out, vec a, vec b) {
    store<Streaming>(out, {_mm_unpacklo_epi32(a.v, b.v)});
    store<Streaming>(out + 4, {_mm_unpackhi_epi32(a.v, b.v)});
}

// Writes twelve pixels: a0 b0 c0 a1, b1 c1 a2 b2, c2 a3 b3 c3. The float shuffle is used because
// it draws two lanes from each of two registers; the casts leave the bits alone.
template <bool Streaming = false>
inline void store_triples(pixel* out, vec a, vec b, vec c) {
    const __m128 fa = _mm_castsi128_ps(a.v), fb = _mm_castsi128_ps(b.v), fc = _mm_castsi128_ps(c.v);
    // The names give the lanes in memory order, while _MM_SHUFFLE lists its indices from the
    // highest lane down.
    const __m128 a0a1b0b1 = _mm_shuffle_ps(fa, fb, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 c0c0a1a1 = _mm_shuffle_ps(fc, fa, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128 b1b1c1c1 = _mm_shuffle_ps(fb, fc, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 a2a2b2b2 = _mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 c2c2a3a3 = _mm_shuffle_ps(fc, fa, _MM_SHUFFLE(3, 3, 2, 2));
    const __m128 b3b3c3c3 = _mm_shuffle_ps(fb, fc, _MM_SHUFFLE(3, 3, 3, 3));
    // Takes lanes 0 and 2 of each operand: a0 and b0 from the first, c0 and a1 from the second.
    store<Streaming>(out, {_mm_castps_si128(_mm_shuffle_ps(a0a1b0b1, c0c0a1a1, _MM_SHUFFLE(2, 0, 2, 0)))});
    store<Streaming>(out + 4, {_mm_castps_si128(_mm_shuffle_ps(b1b1c1c1, a2a2b2b2, _MM_SHUFFLE(2, 0, 2, 0)))});
    store<Streaming>(out + 8, {_mm_castps_si128(_mm_shuffle_ps(c2c2a3a3, b3b3c3c3, _MM_SHUFFLE(2, 0, 2, 0)))});
}

// ---- 16-bit and 8-bit lanes ----
// The same 128 bits as eight 16-bit or sixteen 8-bit lanes, in memory order.

inline vec load16(const std::int16_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
inline void store16(std::int16_t* p, vec a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v); }
inline vec load_widened8(const std::uint8_t* p) {
    std::int32_t word;
    // Copying exactly four bytes allows any alignment and reads nothing beyond the four pixels'
    // worth.
    std::memcpy(&word, p, 4);
    const __m128i none = _mm_setzero_si128();
    // Two interleavings with zero widen without sign: 0xAB becomes 0x00AB, then 0x000000AB.
    return {_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), none), none)};
}
inline void store_narrowed8(std::uint8_t* p, vec a) {
    // packus clamps signed lanes to 0..255. Only the low eight bytes are stored, so the second
    // operand merely fills the unused half.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a.v, a.v));
}
// Clamps to the signed 16-bit range, with a's four lanes first and b's after them.
inline vec narrow32(vec a, vec b) { return {_mm_packs_epi32(a.v, b.v)}; }

inline vec splat16(std::int16_t v) { return {_mm_set1_epi16(v)}; }
inline vec add16(vec a, vec b) { return {_mm_add_epi16(a.v, b.v)}; }
inline vec sub16(vec a, vec b) { return {_mm_sub_epi16(a.v, b.v)}; }
inline vec mul16(vec a, vec b) { return {_mm_mullo_epi16(a.v, b.v)}; }
inline vec sub_floor_u16(vec a, vec b) { return {_mm_subs_epu16(a.v, b.v)}; }
inline vec sub_floor_u8(vec a, vec b) { return {_mm_subs_epu8(a.v, b.v)}; }
inline vec add_ceil_u8(vec a, vec b) { return {_mm_adds_epu8(a.v, b.v)}; }
template <int Bits>
inline vec shift_left16(vec a) { return {_mm_slli_epi16(a.v, Bits)}; }
template <int Bits>
inline vec shift_right16(vec a) { return {_mm_srli_epi16(a.v, Bits)}; }
template <int Bits>
inline vec shift_right_signed32(vec a) { return {_mm_srai_epi32(a.v, Bits)}; }
inline vec max16(vec a, vec b) { return {_mm_max_epi16(a.v, b.v)}; }
inline vec min16(vec a, vec b) { return {_mm_min_epi16(a.v, b.v)}; }
inline vec max_u8(vec a, vec b) { return {_mm_max_epu8(a.v, b.v)}; }
inline vec min_u8(vec a, vec b) { return {_mm_min_epu8(a.v, b.v)}; }
// The rounding-up average of the complements, complemented.
inline vec average_down_u8(vec a, vec b) {
    const __m128i ones = _mm_set1_epi32(-1);
    // For 3 and 4 the complements are 252 and 251, their rounded-up average is 252, and its
    // complement is 3.
    return {_mm_xor_si128(_mm_avg_epu8(_mm_xor_si128(a.v, ones), _mm_xor_si128(b.v, ones)), ones)};
}
inline vec equal16(vec a, vec b) { return {_mm_cmpeq_epi16(a.v, b.v)}; }
inline vec greater16(vec a, vec b) { return {_mm_cmpgt_epi16(a.v, b.v)}; }
// The low (High false) or the high 16 bits of each 32-bit lane in both of
// its halves.
template <bool High>
inline vec duplicate16(vec a) {
    // The order serves the low and the high four 16-bit lanes in turn, as each shuffle reaches
    // only one half. A lane 0x12345678 becomes 0x12341234 with High and 0x56785678 without.
    constexpr int order = High ? _MM_SHUFFLE(3, 3, 1, 1) : _MM_SHUFFLE(2, 2, 0, 0);
    return {_mm_shufflehi_epi16(_mm_shufflelo_epi16(a.v, order), order)};
}

// ---- Groups of four 32-bit lanes ----
// A vector is quad_groups groups of four 32-bit lanes; these operations work
// within each group.
using quads = vec;
inline constexpr std::ptrdiff_t quad_groups = 1;

template <class At>
inline quads load_quads(At at) {
    // The void pointer lets `at` return a pointer to any object type; 16 bytes must be readable
    // there.
    const void* group = at(0);
    return {_mm_loadu_si128(static_cast<const __m128i*>(group))};
}
inline quads splat_quads(pixel p) { return splat(p); }
// The indices are handed over reversed, so that L0 names the source of the first lane in memory.
template <int L0, int L1, int L2, int L3>
inline vec shuffle32(vec a) { return {_mm_shuffle_epi32(a.v, _MM_SHUFFLE(L3, L2, L1, L0))}; }
// The first two lanes come from a and the last two from b.
template <int A0, int A1, int B0, int B1>
inline vec pick32(vec a, vec b) {
    return {_mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a.v), _mm_castsi128_ps(b.v), _MM_SHUFFLE(B1, B0, A1, A0)))};
}
// Streaming wants low and high on 8-byte boundaries.
template <bool Streaming = false>
inline void store_halves(pixel* low, pixel* high, vec a) {
    // Both kinds of store write a register's low 64 bits, so lanes 2 and 3 are first brought down
    // there.
    const __m128i upper = _mm_unpackhi_epi64(a.v, a.v);
    if constexpr (Streaming) {
        _mm_stream_si64(reinterpret_cast<long long*>(low), _mm_cvtsi128_si64(a.v));
        _mm_stream_si64(reinterpret_cast<long long*>(high), _mm_cvtsi128_si64(upper));
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(low), a.v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(high), upper);
    }
}
inline void transpose32(vec (&r)[4]) {
    // low01 holds r0[0] r1[0] r0[1] r1[1], and low23 the same of rows 2 and 3; joining their low
    // halves gives column 0. All four intermediates are made before any row is overwritten, which
    // is what lets the transpose work in place.
    const __m128i low01 = _mm_unpacklo_epi32(r[0].v, r[1].v), low23 = _mm_unpacklo_epi32(r[2].v, r[3].v);
    const __m128i high01 = _mm_unpackhi_epi32(r[0].v, r[1].v), high23 = _mm_unpackhi_epi32(r[2].v, r[3].v);
    r[0] = {_mm_unpacklo_epi64(low01, low23)}, r[1] = {_mm_unpackhi_epi64(low01, low23)};
    r[2] = {_mm_unpacklo_epi64(high01, high23)}, r[3] = {_mm_unpackhi_epi64(high01, high23)};
}

}  // namespace mervalo::simd::sse2
