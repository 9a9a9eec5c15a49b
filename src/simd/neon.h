// The vector vocabulary with NEON, on 64-bit and on 32-bit ARM: four pixels
// per vector. A mask is all ones in a lane where a test holds.
#pragma once

#include <arm_neon.h>

#include "pixel/pixel.h"

namespace mervalo::simd::neon {

struct vec {
    static constexpr std::ptrdiff_t lanes = 4;
    uint32x4_t v;
};

inline vec load(const pixel* p) { return {vld1q_u32(p)}; }
inline void store(pixel* p, vec a) { vst1q_u32(p, a.v); }
inline vec splat(pixel p) { return {vdupq_n_u32(p)}; }

inline vec operator&(vec a, vec b) { return {vandq_u32(a.v, b.v)}; }
inline vec operator|(vec a, vec b) { return {vorrq_u32(a.v, b.v)}; }
inline vec operator^(vec a, vec b) { return {veorq_u32(a.v, b.v)}; }
// NOT a AND b.
inline vec and_not(vec a, vec b) { return {vbicq_u32(b.v, a.v)}; }
inline vec operator+(vec a, vec b) { return {vaddq_u32(a.v, b.v)}; }
inline vec operator-(vec a, vec b) { return {vsubq_u32(a.v, b.v)}; }
template <int Bits>
inline vec shift_right(vec a) { return {vshrq_n_u32(a.v, Bits)}; }
template <int Bits>
inline vec shift_left(vec a) { return {vshlq_n_u32(a.v, Bits)}; }

inline vec equal(vec a, vec b) { return {vceqq_u32(a.v, b.v)}; }
// Lanes compared as signed 32-bit integers.
inline vec greater(vec a, vec b) { return {vcgtq_s32(vreinterpretq_s32_u32(a.v), vreinterpretq_s32_u32(b.v))}; }
// a where the mask is set, b elsewhere.
inline vec select(vec mask, vec a, vec b) { return {vbslq_u32(mask.v, a.v, b.v)}; }

// Masks narrowed to 16 bits a lane, so one 64-bit word tells all four.
inline std::uint64_t mask_bits(vec mask) { return vget_lane_u64(vreinterpret_u64_u16(vmovn_u32(mask.v)), 0); }
inline bool no_lane(vec mask) { return mask_bits(mask) == 0; }
inline bool all_lanes(vec mask) { return mask_bits(mask) == ~std::uint64_t{0}; }

inline void store_pairs(pixel* out, vec a, vec b) { vst2q_u32(out, (uint32x4x2_t{{a.v, b.v}})); }
inline void store_triples(pixel* out, vec a, vec b, vec c) { vst3q_u32(out, (uint32x4x3_t{{a.v, b.v, c.v}})); }

}  // namespace mervalo::simd::neon
