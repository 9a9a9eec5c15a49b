// The vector vocabulary: the operations every instruction set's backend
// (scalar.h, sse2.h, avx2.h, ...) gives over its type `vec` of vec::lanes
// 32-bit lanes, and the optional capabilities some add. What each operation
// does is said here, once; a backend says only how.
//
// vector.h includes this inside the namespace of the backend it brought
// (names such as load(const pixel*) are found only there) and checks the
// backend against `vocabulary`.
//
// Loads and stores are unaligned but for Streaming stores, which bypass the
// caches, want their address on a vector boundary and may be plain stores
// where the set has none. A mask is all ones in a lane where a test holds,
// all zeros elsewhere.
//
// Lanes of a vector:
//   load(p), store<Streaming>(p, a)   pixels p[0 .. lanes)
//   splat(p)                           p in every lane
//   a & b, a | b, a ^ b                bitwise
//   and_not(a, b)                      NOT a AND b
//   a + b, a - b                       32-bit lanes, wrapping
//   shift_left<N>(a), shift_right<N>(a)  32-bit lanes, logical
//   equal(a, b)                        mask of equal lanes
//   greater(a, b)                      mask of lanes a > b as signed 32-bit
//   select(mask, a, b)                 a where the mask is set, b elsewhere
//   no_lane(mask), all_lanes(mask)     whether no lane, or every lane, is set
//   store_pairs<S>(out, a, b)          out[0 .. 2 lanes) = a0 b0 a1 b1 ...
//   store_triples<S>(out, a, b, c)     out[0 .. 3 lanes) = a0 b0 c0 a1 b1 c1 ...
//
// The same bits as 16-bit lanes (2 per word, the low half first) or 8-bit
// lanes, in memory order:
//   load16(p), store16(p, a)           int16_t p[0 .. 2 lanes)
//   load_widened8(p)                   uint8_t p[0 .. lanes), one in each 32-bit lane
//   store_narrowed8(p, a)              the 16-bit lanes to p[0 .. 2 lanes), signed to
//                                      unsigned bytes with saturation
//   narrow32(a, b)                     the 32-bit lanes of a, then of b, to 16 bits
//                                      with signed saturation
//   splat16(v)                         v in every 16-bit lane
//   add16, sub16, mul16                16-bit lanes, wrapping (mul16: the low half)
//   sub_floor_u16, sub_floor_u8        unsigned subtraction that stops at 0
//   add_ceil_u8                        unsigned addition that stops at the largest value
//   shift_left16<N>, shift_right16<N>  16-bit lanes, logical
//   shift_right_signed32<N>            32-bit lanes, arithmetic
//   max16, min16                       signed 16-bit
//   max_u8, min_u8                     unsigned 8-bit
//   average_down_u8(a, b)              floor((a + b) / 2) in each byte
//   equal16, greater16                 masks of 16-bit lanes, greater as signed
//
// Groups of four 32-bit lanes: `quads` is a vector of quad_groups groups
// (the vector itself where its shuffles work within 128 bits; one lane's
// backend makes a group of four words), and these work within each group:
//   load_quads(at)                     group g from the 16 bytes at at(g)
//   splat_quads(p)                     p in every lane
//   shuffle32<L0, L1, L2, L3>(q)       lane k is lane Lk of the group
//   pick32<A0, A1, B0, B1>(q, r)       lanes A0, A1 of q's group, then B0, B1 of r's
//   store_halves<S>(low, high, q)      lanes 0-1 of each group to low, 2-3 to high,
//                                      group after group
//   transpose32(q[4])                  lane k of q[j] becomes lane j of q[k]
//   and &, |, ^, and_not, add16, mul16, equal, shift_left<N>, shift_right16<N>
//   and select over quads as over vectors.
//
// Refinements:
//   multiplies_bytes: bytes within each 128-bit half and their products —
//     interleave_low8(a, b), interleave_high8(a, b)   a0 b0 a1 b1 ... from the low
//                                       or the high 8 bytes of each half
//     interleave_low64(a, b), interleave_high64(a, b)  the low or the high 64 bits
//                                       of each half of a, then of b
//     shuffle8(a, index)                byte k of each half is the byte of that half
//                                       of a that byte k of index names; bit 7 gives 0
//     multiply_add8(a, b)               unsigned bytes of a times signed bytes of b,
//                                       pairs of products summed into 16-bit lanes
//     multiply_add16(a, b)              signed 16-bit lanes multiplied, pairs of
//                                       products summed into 32-bit lanes
//     narrow16_within_halves(a, b)      the 16-bit lanes of a, then of b, in each half
//                                       to unsigned bytes with saturation
//   sums_byte_pairs: the products and interleaves over quads.

template <class V>
concept vocabulary = requires(V a, const pixel* in, pixel* out, const std::int16_t* in16, std::int16_t* out16,
                              const std::uint8_t* in8, std::uint8_t* out8, pixel p, std::int16_t v16,
                              const void* (*at)(std::ptrdiff_t), quads q, quads (&four)[4]) {
    requires V::lanes >= 1;
    { load(in) } -> std::same_as<V>;
    store(out, a), store<true>(out, a);
    { splat(p) } -> std::same_as<V>;
    { a & a } -> std::same_as<V>;
    { a | a } -> std::same_as<V>;
    { a ^ a } -> std::same_as<V>;
    { and_not(a, a) } -> std::same_as<V>;
    { a + a } -> std::same_as<V>;
    { a - a } -> std::same_as<V>;
    { shift_left<1>(a) } -> std::same_as<V>;
    { shift_right<1>(a) } -> std::same_as<V>;
    { equal(a, a) } -> std::same_as<V>;
    { greater(a, a) } -> std::same_as<V>;
    { select(a, a, a) } -> std::same_as<V>;
    { no_lane(a) } -> std::same_as<bool>;
    { all_lanes(a) } -> std::same_as<bool>;
    store_pairs(out, a, a), store_pairs<true>(out, a, a);
    store_triples(out, a, a, a), store_triples<true>(out, a, a, a);

    { load16(in16) } -> std::same_as<V>;
    store16(out16, a);
    { load_widened8(in8) } -> std::same_as<V>;
    store_narrowed8(out8, a);
    { narrow32(a, a) } -> std::same_as<V>;
    { splat16(v16) } -> std::same_as<V>;
    { add16(a, a) } -> std::same_as<V>;
    { sub16(a, a) } -> std::same_as<V>;
    { mul16(a, a) } -> std::same_as<V>;
    { sub_floor_u16(a, a) } -> std::same_as<V>;
    { sub_floor_u8(a, a) } -> std::same_as<V>;
    { add_ceil_u8(a, a) } -> std::same_as<V>;
    { shift_left16<1>(a) } -> std::same_as<V>;
    { shift_right16<1>(a) } -> std::same_as<V>;
    { shift_right_signed32<1>(a) } -> std::same_as<V>;
    { max16(a, a) } -> std::same_as<V>;
    { min16(a, a) } -> std::same_as<V>;
    { max_u8(a, a) } -> std::same_as<V>;
    { min_u8(a, a) } -> std::same_as<V>;
    { average_down_u8(a, a) } -> std::same_as<V>;
    { equal16(a, a) } -> std::same_as<V>;
    { greater16(a, a) } -> std::same_as<V>;

    requires quad_groups >= 1 && quad_groups * 4 == (std::is_same_v<quads, V> ? V::lanes : 4);
    { load_quads(at) } -> std::same_as<quads>;
    { splat_quads(p) } -> std::same_as<quads>;
    { shuffle32<0, 1, 2, 3>(q) } -> std::same_as<quads>;
    { pick32<0, 1, 2, 3>(q, q) } -> std::same_as<quads>;
    store_halves(out, out, q), store_halves<true>(out, out, q);
    transpose32(four);
    { q & q } -> std::same_as<quads>;
    { q | q } -> std::same_as<quads>;
    { q ^ q } -> std::same_as<quads>;
    { and_not(q, q) } -> std::same_as<quads>;
    { add16(q, q) } -> std::same_as<quads>;
    { mul16(q, q) } -> std::same_as<quads>;
    { equal(q, q) } -> std::same_as<quads>;
    { shift_left<1>(q) } -> std::same_as<quads>;
    { shift_right16<1>(q) } -> std::same_as<quads>;
    { select(q, q, q) } -> std::same_as<quads>;
};

template <class V>
concept multiplies_bytes = vocabulary<V> && requires(V a) {
    { interleave_low8(a, a) } -> std::same_as<V>;
    { interleave_high8(a, a) } -> std::same_as<V>;
    { interleave_low64(a, a) } -> std::same_as<V>;
    { interleave_high64(a, a) } -> std::same_as<V>;
    { shuffle8(a, a) } -> std::same_as<V>;
    { multiply_add8(a, a) } -> std::same_as<V>;
    { multiply_add16(a, a) } -> std::same_as<V>;
    { narrow16_within_halves(a, a) } -> std::same_as<V>;
};

template <class Lanes>
concept sums_byte_pairs = requires(Lanes a) {
    { multiply_add8(interleave_low8(a, a), a) } -> std::same_as<Lanes>;
    { interleave_high8(a, a) } -> std::same_as<Lanes>;
};
