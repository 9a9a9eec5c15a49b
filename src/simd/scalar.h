// The vector vocabulary over one pixel: no intrinsics, every operation the
// plain one on a word. Vector rows compiled over it run anywhere, which lets
// their logic (flat runs, row tails) be tested against the plain rows on any
// machine.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "pixel/pixel.h"

// The family's baseline: compiled with the file's own flags.
#define MERVALO_BEGIN_scalar
#define MERVALO_END_scalar

namespace mervalo::simd::scalar {

// Carries out the vector operations on a single 32-bit word held in `vec`, so a row written over
// `vec` advances one column at a time. Comparisons give a word of all ones or all zeros, which
// select, and_not and the lane tests then take as their mask. The narrow operations see the same
// word as two or four lanes through each_lane, and quads puts four words side by side for the
// operations that move lanes within a group. Values pass by copy from one operation to the next;
// memory is touched by the loads and stores alone.
struct vec {
    static constexpr std::ptrdiff_t lanes = 1;
    pixel v;
};

inline vec load(const pixel* p) { return {*p}; }
// Streaming or not, the same stores.
template <bool Streaming = false>
inline void store(pixel* p, vec a) { *p = a.v; }
inline vec splat(pixel p) { return {p}; }

inline vec operator&(vec a, vec b) { return {a.v & b.v}; }
inline vec operator|(vec a, vec b) { return {a.v | b.v}; }
inline vec operator^(vec a, vec b) { return {a.v ^ b.v}; }
// The first operand is the one complemented: and_not(0xFF, 0x1234) is 0x1200.
inline vec and_not(vec a, vec b) { return {~a.v & b.v}; }
inline vec operator+(vec a, vec b) { return {a.v + b.v}; }
inline vec operator-(vec a, vec b) { return {a.v - b.v}; }
template <int Bits>
inline vec shift_right(vec a) { return {a.v >> Bits}; }
template <int Bits>
inline vec shift_left(vec a) { return {a.v << Bits}; }

// A mask has to be all ones or zero, since select works bit by bit: a partly set word would mix
// bits of both operands.
inline vec mask_of(bool holds) { return {holds ? ~pixel{0} : 0}; }
inline vec equal(vec a, vec b) { return mask_of(a.v == b.v); }
// The comparison is signed, as in the SSE2 set: 0xFF000000 counts as negative, so it is not
// greater than 1.
inline vec greater(vec a, vec b) { return mask_of(std::int32_t(a.v) > std::int32_t(b.v)); }
inline vec select(vec mask, vec a, vec b) { return (mask & a) | and_not(mask, b); }
inline bool no_lane(vec mask) { return mask.v == 0; }
// Meant for comparison masks, like no_lane: a word with only some bits set answers false to both.
inline bool all_lanes(vec mask) { return mask.v == ~pixel{0}; }

// Streaming or not, the same plain stores.
template <bool Streaming = false>
inline void store_pairs(pixel* out, vec a, vec b) { out[0] = a.v, out[1] = b.v; }
template <bool Streaming = false>
inline void store_triples(pixel* out, vec a, vec b, vec c) { out[0] = a.v, out[1] = b.v, out[2] = c.v; }

// ---- 16-bit and 8-bit lanes ----
// The word as two 16-bit lanes (the low half first) or four 8-bit lanes.

// Op on every `Bits`-bit lane of a and b, the lanes passed as unsigned values
// and the results cut to the lane width.
template <int Bits, class Op>
inline pixel each_lane(pixel a, pixel b, Op op) {
    // Bits must stay below 32, as shifting a 32-bit word by its full width is undefined.
    constexpr pixel mask = (pixel{1} << Bits) - 1;
    pixel out = 0;
    // Each result is cut before it moves into place, so a carry cannot reach the next lane: adding
    // 0x00000001 to 0x0001FFFF in 16-bit lanes gives 0x00010000, where a whole-word addition gives
    // 0x00020000.
    for (int at = 0; at < 32; at += Bits) out |= (pixel(op(a >> at & mask, b >> at & mask)) & mask) << at;
    return out;
}
// The lanes arrive zero-extended, so the signed operations convert them here first: 0xFFFF becomes
// -1.
inline std::int32_t signed16(pixel lane) { return std::int16_t(std::uint16_t(lane)); }
inline pixel lane_mask(bool holds) { return holds ? ~pixel{0} : 0; }

// Going through the unsigned type keeps a negative low value from sign-extending over the high
// half: {-1, 2} loads as 0x0002FFFF.
inline vec load16(const std::int16_t* p) { return {pixel(std::uint16_t(p[0])) | pixel(std::uint16_t(p[1])) << 16}; }
inline void store16(std::int16_t* p, vec a) { p[0] = std::int16_t(a.v & 0xFFFF), p[1] = std::int16_t(a.v >> 16); }
inline vec load_widened8(const std::uint8_t* p) { return {*p}; }
// Writes two bytes, one for each 16-bit lane, clamping signed values to 0..255: 300 is stored as
// 255 and -5 as 0.
inline void store_narrowed8(std::uint8_t* p, vec a) {
    for (int k = 0; k < 2; ++k) {
        const std::int32_t lane = signed16(a.v >> 16 * k);
        p[k] = std::uint8_t(lane < 0 ? 0 : lane > 255 ? 255 : lane);
    }
}
// Clamps each signed word to 16 bits, a into the low lane and b into the high one: 40000 becomes
// 32767. The unsigned cast keeps a negative a out of b's half.
inline vec narrow32(vec a, vec b) {
    const auto narrowed = [](pixel lane) {
        const std::int32_t value = std::int32_t(lane);
        return pixel(std::uint16_t(value < -32768 ? -32768 : value > 32767 ? 32767 : value));
    };
    return {narrowed(a.v) | narrowed(b.v) << 16};
}

// The multiplication copies the low half into the high one without a carry: 0x8001 gives
// 0x80018001.
inline vec splat16(std::int16_t v) { return {pixel(std::uint16_t(v)) * 0x10001u}; }
inline vec add16(vec a, vec b) { return {each_lane<16>(a.v, b.v, [](pixel x, pixel y) { return x + y; })}; }
inline vec sub16(vec a, vec b) { return {each_lane<16>(a.v, b.v, [](pixel x, pixel y) { return x - y; })}; }
// Keeps the low 16 bits of the product, which are the same for signed and unsigned lanes: 0x0100
// times 0x0100 leaves 0.
inline vec mul16(vec a, vec b) { return {each_lane<16>(a.v, b.v, [](pixel x, pixel y) { return x * y; })}; }
// Comparing first gives the floor at zero; the unsigned difference alone would wrap to a large
// value.
inline vec sub_floor_u16(vec a, vec b) { return {each_lane<16>(a.v, b.v, [](pixel x, pixel y) { return x > y ? x - y : 0; })}; }
inline vec sub_floor_u8(vec a, vec b) { return {each_lane<8>(a.v, b.v, [](pixel x, pixel y) { return x > y ? x - y : 0; })}; }
inline vec add_ceil_u8(vec a, vec b) { return {each_lane<8>(a.v, b.v, [](pixel x, pixel y) { return x + y > 0xFF ? 0xFF : x + y; })}; }
template <int Bits>
inline vec shift_left16(vec a) { return {each_lane<16>(a.v, 0, [](pixel x, pixel) { return x << Bits; })}; }
template <int Bits>
inline vec shift_right16(vec a) { return {each_lane<16>(a.v, 0, [](pixel x, pixel) { return x >> Bits; })}; }
// Copies of the sign bit shift in, so the result rounds down: -5 shifted by 1 is -3.
template <int Bits>
inline vec shift_right_signed32(vec a) { return {pixel(std::int32_t(a.v) >> Bits)}; }
inline vec max16(vec a, vec b) { return {each_lane<16>(a.v, b.v, [](pixel x, pixel y) { return signed16(x) > signed16(y) ? x : y; })}; }
inline vec min16(vec a, vec b) { return {each_lane<16>(a.v, b.v, [](pixel x, pixel y) { return signed16(x) < signed16(y) ? x : y; })}; }
inline vec max_u8(vec a, vec b) { return {each_lane<8>(a.v, b.v, [](pixel x, pixel y) { return x > y ? x : y; })}; }
inline vec min_u8(vec a, vec b) { return {each_lane<8>(a.v, b.v, [](pixel x, pixel y) { return x < y ? x : y; })}; }
// The sum is taken in a full word, so 255 + 255 does not overflow, and the shift rounds down: 3
// and 4 average to 3.
inline vec average_down_u8(vec a, vec b) { return {each_lane<8>(a.v, b.v, [](pixel x, pixel y) { return (x + y) >> 1; })}; }
inline vec equal16(vec a, vec b) { return {each_lane<16>(a.v, b.v, [](pixel x, pixel y) { return lane_mask(x == y); })}; }
inline vec greater16(vec a, vec b) {
    return {each_lane<16>(a.v, b.v, [](pixel x, pixel y) { return lane_mask(signed16(x) > signed16(y)); })};
}
// The low (High false) or the high 16 bits of each 32-bit lane in both of
// its halves.
template <bool High>
inline vec duplicate16(vec a) { return {(High ? a.v >> 16 : a.v & 0xFFFF) * 0x10001u}; }


// ---- Groups of four 32-bit lanes ----
// One group of four words, each taking the operations of the one-lane vector.
struct quads {
    static constexpr std::ptrdiff_t lanes = 4;
    vec of[4];
};
inline constexpr std::ptrdiff_t quad_groups = 1;

// Applies a one-lane operation to each pair of words, so quads follow the rules of `vec`.
// Operations with one operand pass it twice and ignore the second.
template <class Op>
inline quads each_word(quads a, quads b, Op op) {
    return {{op(a.of[0], b.of[0]), op(a.of[1], b.of[1]), op(a.of[2], b.of[2]), op(a.of[3], b.of[3])}};
}
inline quads operator&(quads a, quads b) { return each_word(a, b, [](vec x, vec y) { return x & y; }); }
inline quads operator|(quads a, quads b) { return each_word(a, b, [](vec x, vec y) { return x | y; }); }
inline quads operator^(quads a, quads b) { return each_word(a, b, [](vec x, vec y) { return x ^ y; }); }
inline quads and_not(quads a, quads b) { return each_word(a, b, [](vec x, vec y) { return and_not(x, y); }); }
inline quads add16(quads a, quads b) { return each_word(a, b, [](vec x, vec y) { return add16(x, y); }); }
inline quads mul16(quads a, quads b) { return each_word(a, b, [](vec x, vec y) { return mul16(x, y); }); }
inline quads equal(quads a, quads b) { return each_word(a, b, [](vec x, vec y) { return equal(x, y); }); }
template <int Bits>
inline quads shift_left(quads a) { return each_word(a, a, [](vec x, vec) { return shift_left<Bits>(x); }); }
template <int Bits>
inline quads shift_right16(quads a) { return each_word(a, a, [](vec x, vec) { return shift_right16<Bits>(x); }); }
inline quads select(quads mask, quads a, quads b) { return (mask & a) | and_not(mask, b); }

// `at` maps a group's index to its address. With one group only at(0) is asked for, and memcpy
// puts no alignment demand on it.
template <class At>
inline quads load_quads(At at) {
    quads out;
    std::memcpy(&out.of, at(0), sizeof out.of);
    return out;
}
inline quads splat_quads(pixel p) { return {{{p}, {p}, {p}, {p}}}; }
// The indices name the source of each result lane in memory order: <1, 1, 3, 3> turns (p, q, r, s)
// into (q, q, s, s).
template <int L0, int L1, int L2, int L3>
inline quads shuffle32(quads a) { return {{a.of[L0], a.of[L1], a.of[L2], a.of[L3]}}; }
template <int A0, int A1, int B0, int B1>
inline quads pick32(quads a, quads b) { return {{a.of[A0], a.of[A1], b.of[B0], b.of[B1]}}; }
template <bool Streaming = false>
inline void store_halves(pixel* low, pixel* high, quads a) {
    low[0] = a.of[0].v, low[1] = a.of[1].v, high[0] = a.of[2].v, high[1] = a.of[3].v;
}
// Swaps in place across the diagonal. The inner loop starts at j + 1 because visiting a pair twice
// would undo its swap.
inline void transpose32(quads (&r)[4]) {
    for (int j = 0; j < 4; ++j)
        for (int k = j + 1; k < 4; ++k) std::swap(r[j].of[k], r[k].of[j]);
}

}  // namespace mervalo::simd::scalar
