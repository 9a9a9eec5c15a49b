// The sums of byte products of a vocabulary whose multiplies take 16-bit
// lanes: the even and the odd bytes of each 16-bit lane are widened apart,
// multiplied and added. Included inside the vocabulary's namespace, after
// its 16-bit operations.

// The unsigned bytes of a times the signed bytes of b, each pair of products
// summed into a 16-bit lane with signed saturation.
inline vec multiply_add8(vec a, vec b) {
    const vec even = mul16(a & splat16(0xFF), shift_right_signed16<8>(shift_left16<8>(b)));
    const vec odd = mul16(shift_right16<8>(a), shift_right_signed16<8>(b));
    return add_clamped16(even, odd);
}
