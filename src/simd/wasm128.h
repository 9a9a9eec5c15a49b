// The vector vocabulary with WebAssembly SIMD128: four pixels per vector. A
// mask is all ones in a lane where a test holds.
#pragma once

#include <wasm_simd128.h>

#include "pixel/pixel.h"

namespace mervalo::simd::wasm128 {

struct vec {
    static constexpr std::ptrdiff_t lanes = 4;
    v128_t v;
};

inline vec load(const pixel* p) { return {wasm_v128_load(p)}; }
inline void store(pixel* p, vec a) { wasm_v128_store(p, a.v); }
inline vec splat(pixel p) { return {wasm_u32x4_splat(p)}; }

inline vec operator&(vec a, vec b) { return {wasm_v128_and(a.v, b.v)}; }
inline vec operator|(vec a, vec b) { return {wasm_v128_or(a.v, b.v)}; }
inline vec operator^(vec a, vec b) { return {wasm_v128_xor(a.v, b.v)}; }
// NOT a AND b.
inline vec and_not(vec a, vec b) { return {wasm_v128_andnot(b.v, a.v)}; }
inline vec operator+(vec a, vec b) { return {wasm_i32x4_add(a.v, b.v)}; }
inline vec operator-(vec a, vec b) { return {wasm_i32x4_sub(a.v, b.v)}; }
template <int Bits>
inline vec shift_right(vec a) { return {wasm_u32x4_shr(a.v, Bits)}; }
template <int Bits>
inline vec shift_left(vec a) { return {wasm_i32x4_shl(a.v, Bits)}; }

inline vec equal(vec a, vec b) { return {wasm_i32x4_eq(a.v, b.v)}; }
// Lanes compared as signed 32-bit integers.
inline vec greater(vec a, vec b) { return {wasm_i32x4_gt(a.v, b.v)}; }
// a where the mask is set, b elsewhere.
inline vec select(vec mask, vec a, vec b) { return {wasm_v128_bitselect(a.v, b.v, mask.v)}; }
inline bool no_lane(vec mask) { return !wasm_v128_any_true(mask.v); }
inline bool all_lanes(vec mask) { return wasm_i32x4_all_true(mask.v); }

inline void store_pairs(pixel* out, vec a, vec b) {
    store(out, {wasm_i32x4_shuffle(a.v, b.v, 0, 4, 1, 5)});
    store(out + 4, {wasm_i32x4_shuffle(a.v, b.v, 2, 6, 3, 7)});
}

inline void store_triples(pixel* out, vec a, vec b, vec c) {
    const v128_t a0b0a1b1 = wasm_i32x4_shuffle(a.v, b.v, 0, 4, 1, 5);
    const v128_t b1c1b2c2 = wasm_i32x4_shuffle(b.v, c.v, 1, 5, 2, 6);
    store(out, {wasm_i32x4_shuffle(a0b0a1b1, c.v, 0, 1, 4, 2)});
    store(out + 4, {wasm_i32x4_shuffle(b1c1b2c2, a.v, 0, 1, 6, 2)});
    store(out + 8, {wasm_i32x4_shuffle(wasm_i32x4_shuffle(c.v, a.v, 2, 7, 3, 3), b.v, 0, 1, 7, 2)});
}

}  // namespace mervalo::simd::wasm128
