// The vector vocabulary with WebAssembly SIMD128: four pixels per vector. A
// mask is all ones in a lane where a test holds.
#pragma once

#include <wasm_simd128.h>

#include <cstdint>

#include "pixel/pixel.h"

// The family's baseline: compiled with the file's own flags.
#define MERVALO_BEGIN_wasm128
#define MERVALO_END_wasm128

namespace mervalo::simd::wasm128 {

// One struct serves for 32-bit, 16-bit and 8-bit lanes: the 128 bits carry no lane width, so each
// operation below chooses it by the intrinsic it calls.
struct vec {
    static constexpr std::ptrdiff_t lanes = 4;
    v128_t v;
};

inline vec load(const pixel* p) { return {wasm_v128_load(p)}; }
// Streaming or not, the same stores.
template <bool Streaming = false>
inline void store(pixel* p, vec a) { wasm_v128_store(p, a.v); }
inline vec splat(pixel p) { return {wasm_u32x4_splat(p)}; }

inline vec operator&(vec a, vec b) { return {wasm_v128_and(a.v, b.v)}; }
inline vec operator|(vec a, vec b) { return {wasm_v128_or(a.v, b.v)}; }
inline vec operator^(vec a, vec b) { return {wasm_v128_xor(a.v, b.v)}; }
// The operands swap places because the intrinsic complements its second argument while the
// vocabulary complements the first: and_not(0x0F, 0xFF) is 0xF0 in each lane.
inline vec and_not(vec a, vec b) { return {wasm_v128_andnot(b.v, a.v)}; }
inline vec operator+(vec a, vec b) { return {wasm_i32x4_add(a.v, b.v)}; }
inline vec operator-(vec a, vec b) { return {wasm_i32x4_sub(a.v, b.v)}; }
// WebAssembly takes a shift count modulo the lane width, so Bits must stay below 32: a shift by 32
// would return the lane unchanged, not zero.
template <int Bits>
inline vec shift_right(vec a) { return {wasm_u32x4_shr(a.v, Bits)}; }
template <int Bits>
inline vec shift_left(vec a) { return {wasm_i32x4_shl(a.v, Bits)}; }

inline vec equal(vec a, vec b) { return {wasm_i32x4_eq(a.v, b.v)}; }
// The comparison is signed, so a pixel with bit 31 set ranks below zero: 0x80000000 is not greater
// than 0.
inline vec greater(vec a, vec b) { return {wasm_i32x4_gt(a.v, b.v)}; }
// The choice is made bit by bit, so a lane of the mask that is only partly set would mix a and b.
inline vec select(vec mask, vec a, vec b) { return {wasm_v128_bitselect(a.v, b.v, mask.v)}; }
inline bool no_lane(vec mask) { return !wasm_v128_any_true(mask.v); }
// A lane counts as set when it is nonzero, which agrees with the mask rule only for lanes that are
// all ones or all zeros.
inline bool all_lanes(vec mask) { return wasm_i32x4_all_true(mask.v); }

// Streaming or not, the same stores.
template <bool Streaming = false>
inline void store_pairs(pixel* out, vec a, vec b) {
    // Shuffle indices 0 to 3 name lanes of the first operand and 4 to 7 those of the second, so 0,
    // 4, 1, 5 gives a0 b0 a1 b1.
    store(out, {wasm_i32x4_shuffle(a.v, b.v, 0, 4, 1, 5)});
    store(out + 4, {wasm_i32x4_shuffle(a.v, b.v, 2, 6, 3, 7)});
}

template <bool Streaming = false>
inline void store_triples(pixel* out, vec a, vec b, vec c) {
    const v128_t a0b0a1b1 = wasm_i32x4_shuffle(a.v, b.v, 0, 4, 1, 5);
    // Lanes 1 and 2 of b and c straddle the first two output vectors' boundary, so they are paired
    // here for the middle store.
    const v128_t b1c1b2c2 = wasm_i32x4_shuffle(b.v, c.v, 1, 5, 2, 6);
    store(out, {wasm_i32x4_shuffle(a0b0a1b1, c.v, 0, 1, 4, 2)});
    // Index 6 is a2, which completes b1 c1 a2 b2.
    store(out + 4, {wasm_i32x4_shuffle(b1c1b2c2, a.v, 0, 1, 6, 2)});
    // The inner shuffle gives c2 a3 c3 c3, its last lane a filler; the outer one puts b3 in as
    // index 7 for c2 a3 b3 c3.
    store(out + 8, {wasm_i32x4_shuffle(wasm_i32x4_shuffle(c.v, a.v, 2, 7, 3, 3), b.v, 0, 1, 7, 2)});
}

// ---- 16-bit and 8-bit lanes ----
// The same 128 bits as eight 16-bit or sixteen 8-bit lanes, in memory order.

inline vec load16(const std::int16_t* p) { return {wasm_v128_load(p)}; }
inline void store16(std::int16_t* p, vec a) { wasm_v128_store(p, a.v); }
// Reads exactly four bytes, then widens twice with zeros, so 0xFF becomes 255 and not -1.
inline vec load_widened8(const std::uint8_t* p) {
    return {wasm_u32x4_extend_low_u16x8(wasm_u16x8_extend_low_u8x16(wasm_v128_load32_zero(p)))};
}
// Both halves of the narrowed vector hold the same eight bytes, and only the low half is written.
// A lane of -5 stores 0, one of 300 stores 255.
inline void store_narrowed8(std::uint8_t* p, vec a) { wasm_v128_store64_lane(p, wasm_u8x16_narrow_i16x8(a.v, a.v), 0); }
inline vec narrow32(vec a, vec b) { return {wasm_i16x8_narrow_i32x4(a.v, b.v)}; }

inline vec splat16(std::int16_t v) { return {wasm_i16x8_splat(v)}; }
inline vec add16(vec a, vec b) { return {wasm_i16x8_add(a.v, b.v)}; }
inline vec sub16(vec a, vec b) { return {wasm_i16x8_sub(a.v, b.v)}; }
// Keeps the low 16 bits of each product: 300 * 300 = 90000 leaves 24464.
inline vec mul16(vec a, vec b) { return {wasm_i16x8_mul(a.v, b.v)}; }
inline vec sub_floor_u16(vec a, vec b) { return {wasm_u16x8_sub_sat(a.v, b.v)}; }
inline vec sub_floor_u8(vec a, vec b) { return {wasm_u8x16_sub_sat(a.v, b.v)}; }
inline vec add_ceil_u8(vec a, vec b) { return {wasm_u8x16_add_sat(a.v, b.v)}; }
template <int Bits>
inline vec shift_left16(vec a) { return {wasm_i16x8_shl(a.v, Bits)}; }
template <int Bits>
inline vec shift_right16(vec a) { return {wasm_u16x8_shr(a.v, Bits)}; }
template <int Bits>
inline vec shift_right_signed32(vec a) { return {wasm_i32x4_shr(a.v, Bits)}; }
inline vec max16(vec a, vec b) { return {wasm_i16x8_max(a.v, b.v)}; }
inline vec min16(vec a, vec b) { return {wasm_i16x8_min(a.v, b.v)}; }
inline vec max_u8(vec a, vec b) { return {wasm_u8x16_max(a.v, b.v)}; }
inline vec min_u8(vec a, vec b) { return {wasm_u8x16_min(a.v, b.v)}; }
// The rounding-up average of the complements, complemented.
inline vec average_down_u8(vec a, vec b) { return {wasm_v128_not(wasm_u8x16_avgr(wasm_v128_not(a.v), wasm_v128_not(b.v)))}; }
inline vec equal16(vec a, vec b) { return {wasm_i16x8_eq(a.v, b.v)}; }
inline vec greater16(vec a, vec b) { return {wasm_i16x8_gt(a.v, b.v)}; }
// The low (High false) or the high 16 bits of each 32-bit lane in both of
// its halves.
template <bool High>
inline vec duplicate16(vec a) {
    // In memory order the low half of 32-bit lane k is 16-bit lane 2k and the high half 2k + 1, so
    // 0x11112222 becomes 0x11111111 here and 0x22222222 in the other branch.
    if constexpr (High) return {wasm_i16x8_shuffle(a.v, a.v, 1, 1, 3, 3, 5, 5, 7, 7)};
    else return {wasm_i16x8_shuffle(a.v, a.v, 0, 0, 2, 2, 4, 4, 6, 6)};
}

// ---- Groups of four 32-bit lanes ----
// A vector is quad_groups groups of four 32-bit lanes; these operations work
// within each group.
using quads = vec;
inline constexpr std::ptrdiff_t quad_groups = 1;

template <class At>
inline quads load_quads(At at) { return {wasm_v128_load(at(0))}; }
inline quads splat_quads(pixel p) { return splat(p); }
template <int L0, int L1, int L2, int L3>
inline vec shuffle32(vec a) { return {wasm_i32x4_shuffle(a.v, a.v, L0, L1, L2, L3)}; }
// B0 and B1 count within b, so 4 is added to reach the second operand: pick32<0, 1, 2, 3> gives a0
// a1 b2 b3.
template <int A0, int A1, int B0, int B1>
inline vec pick32(vec a, vec b) { return {wasm_i32x4_shuffle(a.v, b.v, A0, A1, 4 + B0, 4 + B1)}; }
template <bool Streaming = false>
inline void store_halves(pixel* low, pixel* high, vec a) {
    wasm_v128_store64_lane(low, a.v, 0);
    wasm_v128_store64_lane(high, a.v, 1);
}
// Works in place: the four interleaves read all of r before the first assignment overwrites any of
// it.
inline void transpose32(vec (&r)[4]) {
    const v128_t low01 = wasm_i32x4_shuffle(r[0].v, r[1].v, 0, 4, 1, 5);
    const v128_t high01 = wasm_i32x4_shuffle(r[0].v, r[1].v, 2, 6, 3, 7);
    const v128_t low23 = wasm_i32x4_shuffle(r[2].v, r[3].v, 0, 4, 1, 5);
    const v128_t high23 = wasm_i32x4_shuffle(r[2].v, r[3].v, 2, 6, 3, 7);
    // low01 holds lanes 0 of r[0] and r[1] in its low 64 bits and lanes 1 in its high ones, and
    // low23 the same for r[2] and r[3]; joining the low halves gives the new r[0].
    r[0] = {wasm_i64x2_shuffle(low01, low23, 0, 2)}, r[1] = {wasm_i64x2_shuffle(low01, low23, 1, 3)};
    r[2] = {wasm_i64x2_shuffle(high01, high23, 0, 2)}, r[3] = {wasm_i64x2_shuffle(high01, high23, 1, 3)};
}

}  // namespace mervalo::simd::wasm128
