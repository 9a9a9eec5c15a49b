/*
 * Doubles a frame in both directions, one source pixel at a time. each_pixel collects the 4 x 4
 * neighbourhood, passes it to one of three decision functions and stores the four cells it
 * returns. Each decision compares the two diagonals of the middle square, b1 with c2 and b2 with
 * c1, and calls vote when both match. Comparisons use whole words, while the mixes work on bits
 * 0-23 and leave the rest 0.
 */
#include "reference/sai_reference.h"

#include "support/conformance.h"

namespace mervalo::testing {
namespace {

// Each of the three colour channels through `mean`; bits 24-31 come out 0.
template <class Mean>
pixel per_channel(Mean mean) {
    pixel result = 0;
    for (int shift = 0; shift < 24; shift += 8) result |= (mean(shift) & 0xFFu) << shift;
    return result;
}

// Returned as a pixel so that the callers' sums, at most 4 * 255 = 1020, are formed before any cut
// to eight bits.
pixel channel(pixel p, int shift) { return (p >> shift) & 0xFFu; }

// The 4 x 4 neighbourhood of (x, y), named by row letter and column digit.
struct window {
    pixel a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3, d0, d1, d2, d3;
};

// b1 is the pixel being enlarged. The window reaches one pixel up and left but two down and right,
// so the source must be readable from column -1 to width + 1 and from row -1 to height + 1.
window window_at(const frame& s, std::ptrdiff_t x, std::ptrdiff_t y) {
    return {s.at(x - 1, y - 1), s.at(x, y - 1), s.at(x + 1, y - 1), s.at(x + 2, y - 1),
            s.at(x - 1, y),     s.at(x, y),     s.at(x + 1, y),     s.at(x + 2, y),
            s.at(x - 1, y + 1), s.at(x, y + 1), s.at(x + 1, y + 1), s.at(x + 2, y + 1),
            s.at(x - 1, y + 2), s.at(x, y + 2), s.at(x + 1, y + 2), s.at(x + 2, y + 2)};
}

// The first digit is the row within the block, the second the column.
struct cells {
    pixel c00, c01, c10, c11;
};

template <class Decide>
std::vector<pixel> each_pixel(const frame& s, Decide decide) {
    block_image out(s, 2);
    for (std::ptrdiff_t y = 0; y < s.height(); ++y) {
        for (std::ptrdiff_t x = 0; x < s.width(); ++x) {
            const cells c = decide(window_at(s, x, y));
            out.cell(x, y, 0, 0) = c.c00;
            out.cell(x, y, 0, 1) = c.c01;
            out.cell(x, y, 1, 0) = c.c10;
            out.cell(x, y, 1, 1) = c.c11;
        }
    }
    return out.take();
}

// The vote over the probe pairs (b0, a1), (b3, a2), (c0, d1), (c3, d2).
int vote(const window& w, pixel X, pixel Y) {
    // Each pair adds -1, 0 or 1, so the total lies between -4 and 4. A positive total means that Y
    // is the commoner colour around the square and X the one standing out.
    return pair_vote_reference(X, Y, w.b0, w.a1) + pair_vote_reference(X, Y, w.b3, w.a2) +
           pair_vote_reference(X, Y, w.c0, w.d1) + pair_vote_reference(X, Y, w.c3, w.d2);
}

cells two_x_sai(const window& w) {
    const auto half_eq = half_mix_eq_reference;
    cells c{w.b1, 0, 0, 0};
    // Only the b1-c2 diagonal matches, so it runs through the block and c11 takes its colour. The
    // tests for c01 and c10 look for the line continuing further out, and otherwise blend the two
    // neighbours.
    if (w.b1 == w.c2 && w.b2 != w.c1) {
        if ((w.b1 == w.a1 && w.b2 == w.c3) || (w.b1 == w.c1 && w.b1 == w.a2 && w.b2 != w.a1 && w.b2 == w.a3))
            c.c01 = w.b1;
        else
            c.c01 = half_eq(w.b1, w.b2);
        if ((w.b1 == w.b0 && w.c1 == w.d2) || (w.b1 == w.b2 && w.b1 == w.c0 && w.b0 != w.c1 && w.c1 == w.d0))
            c.c10 = w.b1;
        else
            c.c10 = half_eq(w.b1, w.c1);
        c.c11 = w.b1;
    } else if (w.b2 == w.c1 && w.b1 != w.c2) {
        if ((w.b2 == w.a2 && w.b1 == w.c0) || (w.b2 == w.a1 && w.b2 == w.c2 && w.b1 != w.a2 && w.b1 == w.a0))
            c.c01 = w.b2;
        else
            c.c01 = half_eq(w.b1, w.b2);
        if ((w.c1 == w.c0 && w.b1 == w.a2) || (w.c1 == w.b0 && w.c1 == w.c2 && w.b1 != w.c0 && w.b1 == w.a0))
            c.c10 = w.c1;
        else
            c.c10 = half_eq(w.b1, w.c1);
        c.c11 = w.b2;
    } else if (w.b1 == w.c2 && w.b2 == w.c1) {
        // Both diagonals match, so equal b1 and b2 mean four equal words. Returning early keeps
        // bits 24-31, which the mixes below would clear.
        if (w.b1 == w.b2) return {w.b1, w.b1, w.b1, w.b1};
        c.c01 = half_mix_reference(w.b1, w.b2);
        c.c10 = half_mix_reference(w.b1, w.c1);
        // A positive vote makes b1 the rarer colour, and it wins the cell; a tie blends all four
        // pixels.
        const int r = vote(w, w.b1, w.b2);
        if (r > 0)
            c.c11 = w.b1;
        else if (r < 0)
            c.c11 = w.b2;
        else
            c.c11 = quarter_mix_reference(w.b1, w.b2, w.c1, w.c2);
    } else {
        // Neither diagonal matches here, so the four words cannot all be equal and the plain mix
        // loses no flat colour.
        c.c11 = quarter_mix_reference(w.b1, w.b2, w.c1, w.c2);
        if (w.b1 == w.c1 && w.b1 == w.a2 && w.b2 != w.a1 && w.b2 == w.a3)
            c.c01 = w.b1;
        else if (w.b2 == w.a1 && w.b2 == w.c2 && w.b1 != w.a2 && w.b1 == w.a0)
            c.c01 = w.b2;
        else
            c.c01 = half_eq(w.b1, w.b2);
        if (w.b1 == w.b2 && w.b1 == w.c0 && w.b0 != w.c1 && w.c1 == w.d0)
            c.c10 = w.b1;
        else if (w.c1 == w.b0 && w.c1 == w.c2 && w.b1 != w.c0 && w.b1 == w.a0)
            c.c10 = w.c1;
        else
            c.c10 = half_eq(w.b1, w.c1);
    }
    return c;
}

// The diagonals settle the right column, c01 and c11, while the two tests at the end settle the
// left column whichever branch was taken.
cells super_2xsai(const window& w) {
    const auto half_eq = half_mix_eq_reference;
    const auto three_one = quarter_mix_3_1_reference;
    cells c{};
    if (w.b2 == w.c1 && w.b1 != w.c2) {
        c.c01 = c.c11 = w.c1;
    } else if (w.b1 == w.c2 && w.b2 != w.c1) {
        c.c01 = c.c11 = w.b1;
    } else if (w.b1 == w.c2 && w.b2 == w.c1) {
        // The operands are swapped against two_x_sai, so here a positive vote favours b2.
        const int r = vote(w, w.b2, w.b1);
        c.c01 = c.c11 = r > 0 ? w.b2 : r < 0 ? w.b1 : half_eq(w.b1, w.b2);
    } else {
        // Both diagonals differ in this branch, so the two operands of each three_one call are
        // never equal words and need no equality test.
        if (w.b2 == w.c2 && w.c2 == w.d1 && w.c1 != w.d2 && w.c2 != w.d0)
            c.c11 = three_one(w.c2, w.c1);
        else if (w.b1 == w.c1 && w.c1 == w.d2 && w.d1 != w.c2 && w.c1 != w.d3)
            c.c11 = three_one(w.c1, w.c2);
        else
            c.c11 = half_eq(w.c1, w.c2);
        if (w.b2 == w.c2 && w.b2 == w.a1 && w.b1 != w.a2 && w.b2 != w.a0)
            c.c01 = three_one(w.b2, w.b1);
        else if (w.b1 == w.c1 && w.b1 == w.a2 && w.a1 != w.b2 && w.b1 != w.a3)
            c.c01 = three_one(w.b1, w.b2);
        else
            c.c01 = half_eq(w.b1, w.b2);
    }
    if ((w.b1 == w.c2 && w.c1 != w.b2 && w.b0 == w.b1 && w.b1 != w.d2) ||
        (w.b1 == w.c0 && w.b2 == w.b1 && w.b0 != w.c1 && w.b1 != w.d0))
        c.c10 = half_eq(w.c1, w.b1);
    else
        c.c10 = w.c1;
    if ((w.c1 == w.b2 && w.b1 != w.c2 && w.c0 == w.c1 && w.c1 != w.a2) ||
        (w.b0 == w.c1 && w.c2 == w.c1 && w.c0 != w.b1 && w.c1 != w.a0))
        c.c00 = half_eq(w.c1, w.b1);
    else
        c.c00 = w.b1;
    return c;
}

// The corner reads a0, a3, d0 and d3 are absent from every rule here.
cells super_eagle(const window& w) {
    const auto half_eq = half_mix_eq_reference;
    const auto three_one = quarter_mix_3_1_reference;
    if (w.b2 == w.c1 && w.b1 != w.c2) {
        // Halving twice gives the same channels as a 3 to 1 mean: 0 and 255 yield 127, then 63,
        // and 255 / 4 is 63 too. Going through half_eq also keeps equal words whole.
        return {w.c0 == w.c1 || w.b2 == w.a2 ? half_eq(w.c1, half_eq(w.c1, w.b1)) : half_eq(w.b1, w.b2), w.c1,
                w.c1, w.b2 == w.b3 || w.c1 == w.d1 ? half_eq(w.c1, half_eq(w.c1, w.c2)) : half_eq(w.c1, w.c2)};
    }
    if (w.b1 == w.c2 && w.b2 != w.c1) {
        return {w.b1, w.a1 == w.b1 || w.c2 == w.c3 ? half_eq(w.b1, half_eq(w.b1, w.b2)) : half_eq(w.b1, w.b2),
                w.c2 == w.d2 || w.b0 == w.b1 ? half_eq(w.b1, half_eq(w.b1, w.c1)) : half_eq(w.c1, w.c2), w.b1};
    }
    if (w.b1 == w.c2 && w.b2 == w.c1) {
        const int r = vote(w, w.b2, w.b1);
        if (r > 0) return {half_eq(w.b1, w.b2), w.c1, w.c1, half_eq(w.b1, w.b2)};
        if (r < 0) return {w.b1, half_eq(w.b1, w.b2), half_eq(w.b1, w.b2), w.b1};
        // On a tie each cell keeps the pixel of its own position, c1 standing for b2 since they
        // are equal.
        return {w.b1, w.c1, w.c1, w.b1};
    }
    // Each cell is three parts its own pixel and one part the mean of the diagonal it does not lie
    // on.
    const pixel m1 = half_mix_reference(w.c1, w.b2), m2 = half_mix_reference(w.b1, w.c2);
    return {three_one(w.b1, m1), three_one(w.b2, m2), three_one(w.c1, m2), three_one(w.c2, m1)};
}

}  // namespace

pixel half_mix_reference(pixel a, pixel b) {
    return per_channel([&](int s) { return (channel(a, s) + channel(b, s)) / 2; });
}

// Equal words come back whole, with bits 24-31; half_mix_reference would clear those.
pixel half_mix_eq_reference(pixel a, pixel b) { return a == b ? a : half_mix_reference(a, b); }

pixel quarter_mix_reference(pixel a, pixel b, pixel c, pixel d) {
    // The sum is divided once: channels 1, 0, 1, 2 give 4 / 4 = 1, while averaging the pair means
    // 0 and 1 would give 0.
    return per_channel([&](int s) { return (channel(a, s) + channel(b, s) + channel(c, s) + channel(d, s)) / 4; });
}

pixel quarter_mix_3_1_reference(pixel a, pixel b) {
    return per_channel([&](int s) { return (3 * channel(a, s) + channel(b, s)) / 4; });
}

// Gives 1 when both probes equal Y and not X, -1 when both equal X, and 0 otherwise. With p and q
// both Y, i is 0 and j is 2, so the result is 1 - 0. A probe equal to both colours counts for X
// only.
int pair_vote_reference(pixel X, pixel Y, pixel p, pixel q) {
    const int i = (p == X) + (q == X);
    const int j = (p != X && p == Y) + (q != X && q == Y);
    return (i <= 1 ? 1 : 0) - (j <= 1 ? 1 : 0);
}

std::vector<pixel> two_x_sai_reference(const frame& s) { return each_pixel(s, two_x_sai); }
std::vector<pixel> super_2xsai_reference(const frame& s) { return each_pixel(s, super_2xsai); }
std::vector<pixel> super_eagle_reference(const frame& s) { return each_pixel(s, super_eagle); }

}  // namespace mervalo::testing
