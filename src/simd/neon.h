// The vector vocabulary with NEON, on 64-bit and on 32-bit ARM: four pixels
// per vector. A mask is all ones in a lane where a test holds.
#pragma once

#include <arm_neon.h>

#include <cstdint>
#include <cstring>

#include "pixel/pixel.h"

// The family's baseline: compiled with the file's own flags.
#define MERVALO_BEGIN_neon
#define MERVALO_END_neon

namespace mervalo::simd::neon {

struct vec {
    static constexpr std::ptrdiff_t lanes = 4;
    uint32x4_t v;
};

inline vec load(const pixel* p) { return {vld1q_u32(p)}; }
// Streaming or not, the same stores.
template <bool Streaming = false>
inline void store(pixel* p, vec a) { vst1q_u32(p, a.v); }
inline vec splat(pixel p) { return {vdupq_n_u32(p)}; }

inline vec operator&(vec a, vec b) { return {vandq_u32(a.v, b.v)}; }
inline vec operator|(vec a, vec b) { return {vorrq_u32(a.v, b.v)}; }
inline vec operator^(vec a, vec b) { return {veorq_u32(a.v, b.v)}; }
inline vec and_not(vec a, vec b) { return {vbicq_u32(b.v, a.v)}; }
inline vec operator+(vec a, vec b) { return {vaddq_u32(a.v, b.v)}; }
inline vec operator-(vec a, vec b) { return {vsubq_u32(a.v, b.v)}; }
template <int Bits>
inline vec shift_right(vec a) { return {vshrq_n_u32(a.v, Bits)}; }
template <int Bits>
inline vec shift_left(vec a) { return {vshlq_n_u32(a.v, Bits)}; }

inline vec equal(vec a, vec b) { return {vceqq_u32(a.v, b.v)}; }
inline vec greater(vec a, vec b) { return {vcgtq_s32(vreinterpretq_s32_u32(a.v), vreinterpretq_s32_u32(b.v))}; }
inline vec select(vec mask, vec a, vec b) { return {vbslq_u32(mask.v, a.v, b.v)}; }

// Masks narrowed to 16 bits a lane, so one 64-bit word tells all four.
inline std::uint64_t mask_bits(vec mask) { return vget_lane_u64(vreinterpret_u64_u16(vmovn_u32(mask.v)), 0); }
inline bool no_lane(vec mask) { return mask_bits(mask) == 0; }
inline bool all_lanes(vec mask) { return mask_bits(mask) == ~std::uint64_t{0}; }

// Streaming or not, the same interleaving stores.
template <bool Streaming = false>
inline void store_pairs(pixel* out, vec a, vec b) { vst2q_u32(out, (uint32x4x2_t{{a.v, b.v}})); }
template <bool Streaming = false>
inline void store_triples(pixel* out, vec a, vec b, vec c) { vst3q_u32(out, (uint32x4x3_t{{a.v, b.v, c.v}})); }

// ---- 16-bit and 8-bit lanes ----
// The same 128 bits as eight 16-bit or sixteen 8-bit lanes, in memory order.

inline uint16x8_t u16(vec a) { return vreinterpretq_u16_u32(a.v); }
inline int16x8_t s16(vec a) { return vreinterpretq_s16_u32(a.v); }
inline uint8x16_t u8(vec a) { return vreinterpretq_u8_u32(a.v); }
inline vec of(uint16x8_t a) { return {vreinterpretq_u32_u16(a)}; }
inline vec of(int16x8_t a) { return {vreinterpretq_u32_s16(a)}; }
inline vec of(uint8x16_t a) { return {vreinterpretq_u32_u8(a)}; }

inline vec load16(const std::int16_t* p) { return of(vld1q_s16(p)); }
inline void store16(std::int16_t* p, vec a) { vst1q_s16(p, s16(a)); }
inline vec load_widened8(const std::uint8_t* p) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return {vmovl_u16(vget_low_u16(vmovl_u8(vreinterpret_u8_u32(vdup_n_u32(word)))))};
}
inline void store_narrowed8(std::uint8_t* p, vec a) { vst1_u8(p, vqmovun_s16(s16(a))); }
inline vec narrow32(vec a, vec b) {
    return of(vcombine_s16(vqmovn_s32(vreinterpretq_s32_u32(a.v)), vqmovn_s32(vreinterpretq_s32_u32(b.v))));
}

inline vec splat16(std::int16_t v) { return of(vdupq_n_s16(v)); }
inline vec add16(vec a, vec b) { return of(vaddq_u16(u16(a), u16(b))); }
inline vec sub16(vec a, vec b) { return of(vsubq_u16(u16(a), u16(b))); }
inline vec mul16(vec a, vec b) { return of(vmulq_u16(u16(a), u16(b))); }
inline vec sub_floor_u16(vec a, vec b) { return of(vqsubq_u16(u16(a), u16(b))); }
inline vec sub_floor_u8(vec a, vec b) { return of(vqsubq_u8(u8(a), u8(b))); }
inline vec add_ceil_u8(vec a, vec b) { return of(vqaddq_u8(u8(a), u8(b))); }
template <int Bits>
inline vec shift_left16(vec a) { return of(vshlq_n_u16(u16(a), Bits)); }
template <int Bits>
inline vec shift_right16(vec a) { return of(vshrq_n_u16(u16(a), Bits)); }
template <int Bits>
inline vec shift_right_signed32(vec a) { return {vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_u32(a.v), Bits))}; }
inline vec max16(vec a, vec b) { return of(vmaxq_s16(s16(a), s16(b))); }
inline vec min16(vec a, vec b) { return of(vminq_s16(s16(a), s16(b))); }
inline vec max_u8(vec a, vec b) { return of(vmaxq_u8(u8(a), u8(b))); }
inline vec min_u8(vec a, vec b) { return of(vminq_u8(u8(a), u8(b))); }
inline vec average_down_u8(vec a, vec b) { return of(vhaddq_u8(u8(a), u8(b))); }
inline vec equal16(vec a, vec b) { return of(vceqq_u16(u16(a), u16(b))); }
inline vec greater16(vec a, vec b) { return of(vcgtq_s16(s16(a), s16(b))); }
// The low (High false) or the high 16 bits of each 32-bit lane in both of
// its halves.
template <bool High>
inline vec duplicate16(vec a) { return of(vtrnq_u16(u16(a), u16(a)).val[High ? 1 : 0]); }

// ---- Groups of four 32-bit lanes ----
// A vector is quad_groups groups of four 32-bit lanes; these operations work
// within each group.
using quads = vec;
inline constexpr std::ptrdiff_t quad_groups = 1;

template <class At>
inline quads load_quads(At at) {
    const void* group = at(0);
    return {vld1q_u32(static_cast<const std::uint32_t*>(group))};
}
inline quads splat_quads(pixel p) { return splat(p); }
template <int L0, int L1, int L2, int L3>
inline vec shuffle32(vec a) { return {__builtin_shufflevector(a.v, a.v, L0, L1, L2, L3)}; }
template <int A0, int A1, int B0, int B1>
inline vec pick32(vec a, vec b) { return {__builtin_shufflevector(a.v, b.v, A0, A1, 4 + B0, 4 + B1)}; }
template <bool Streaming = false>
inline void store_halves(pixel* low, pixel* high, vec a) {
    vst1_u32(low, vget_low_u32(a.v));
    vst1_u32(high, vget_high_u32(a.v));
}
inline void transpose32(vec (&r)[4]) {
    const uint32x4_t low01 = __builtin_shufflevector(r[0].v, r[1].v, 0, 4, 1, 5);
    const uint32x4_t high01 = __builtin_shufflevector(r[0].v, r[1].v, 2, 6, 3, 7);
    const uint32x4_t low23 = __builtin_shufflevector(r[2].v, r[3].v, 0, 4, 1, 5);
    const uint32x4_t high23 = __builtin_shufflevector(r[2].v, r[3].v, 2, 6, 3, 7);
    r[0] = {vcombine_u32(vget_low_u32(low01), vget_low_u32(low23))};
    r[1] = {vcombine_u32(vget_high_u32(low01), vget_high_u32(low23))};
    r[2] = {vcombine_u32(vget_low_u32(high01), vget_low_u32(high23))};
    r[3] = {vcombine_u32(vget_high_u32(high01), vget_high_u32(high23))};
}

}  // namespace mervalo::simd::neon
