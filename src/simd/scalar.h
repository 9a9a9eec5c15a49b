// The vector vocabulary over one pixel: no intrinsics, every operation the
// plain one on a word. Vector rows compiled over it run anywhere, which lets
// their logic (flat runs, row tails) be tested against the plain rows on any
// machine.
#pragma once

#include "pixel/pixel.h"

namespace mervalo::simd::scalar {

struct vec {
    static constexpr std::ptrdiff_t lanes = 1;
    pixel v;
};

inline vec load(const pixel* p) { return {*p}; }
inline void store(pixel* p, vec a) { *p = a.v; }
inline vec splat(pixel p) { return {p}; }

inline vec operator&(vec a, vec b) { return {a.v & b.v}; }
inline vec operator|(vec a, vec b) { return {a.v | b.v}; }
inline vec operator^(vec a, vec b) { return {a.v ^ b.v}; }
// NOT a AND b.
inline vec and_not(vec a, vec b) { return {~a.v & b.v}; }
inline vec operator+(vec a, vec b) { return {a.v + b.v}; }
inline vec operator-(vec a, vec b) { return {a.v - b.v}; }
template <int Bits>
inline vec shift_right(vec a) { return {a.v >> Bits}; }
template <int Bits>
inline vec shift_left(vec a) { return {a.v << Bits}; }

inline vec mask_of(bool holds) { return {holds ? ~pixel{0} : 0}; }
inline vec equal(vec a, vec b) { return mask_of(a.v == b.v); }
// Lanes compared as signed 32-bit integers.
inline vec greater(vec a, vec b) { return mask_of(std::int32_t(a.v) > std::int32_t(b.v)); }
// a where the mask is set, b elsewhere.
inline vec select(vec mask, vec a, vec b) { return (mask & a) | and_not(mask, b); }
inline bool no_lane(vec mask) { return mask.v == 0; }
inline bool all_lanes(vec mask) { return mask.v == ~pixel{0}; }

inline void store_pairs(pixel* out, vec a, vec b) { out[0] = a.v, out[1] = b.v; }
inline void store_triples(pixel* out, vec a, vec b, vec c) { out[0] = a.v, out[1] = b.v, out[2] = c.v; }

}  // namespace mervalo::simd::scalar
