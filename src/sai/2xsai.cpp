// 2xSaI: cell (0,0) keeps the pixel; the other three copy along the diagonal
// of the core that holds, or average, guided by edge patterns in the outer
// ring. Reads the whole window but d3.
#include "sai/sai_rows.h"
#include "sai/window.h"

namespace mervalo {
namespace {

struct two_x_sai {
    static constexpr sai_footprint reads = two_x_sai_reads;

    // Only b1 = c2 holds.
    static sai_block falling(const sai_window& w) {
        const bool keep_right = (w.b1 == w.a1 && w.b2 == w.c3) ||
                                (w.b1 == w.c1 && w.b1 == w.a2 && w.b2 != w.a1 && w.b2 == w.a3);
        const bool keep_below = (w.b1 == w.b0 && w.c1 == w.d2) ||
                                (w.b1 == w.b2 && w.b1 == w.c0 && w.b0 != w.c1 && w.c1 == w.d0);
        return {w.b1, keep_right ? w.b1 : half_mix_eq(w.b1, w.b2), keep_below ? w.b1 : half_mix_eq(w.b1, w.c1),
                w.b1};
    }

    // Only b2 = c1 holds.
    static sai_block rising(const sai_window& w) {
        const bool copy_right = (w.b2 == w.a2 && w.b1 == w.c0) ||
                                (w.b2 == w.a1 && w.b2 == w.c2 && w.b1 != w.a2 && w.b1 == w.a0);
        const bool copy_below = (w.c1 == w.c0 && w.b1 == w.a2) ||
                                (w.c1 == w.b0 && w.c1 == w.c2 && w.b1 != w.c0 && w.b1 == w.a0);
        return {w.b1, copy_right ? w.b2 : half_mix_eq(w.b1, w.b2), copy_below ? w.c1 : half_mix_eq(w.b1, w.c1),
                w.b2};
    }

    // Both diagonals hold with two colours: the colour with fewer solid probe
    // pairs around the core takes cell (1,1).
    static sai_block crossing(const sai_window& w) {
        const int vote = diagonal_vote(w, w.b1, w.b2);
        const pixel corner = vote > 0 ? w.b1 : vote < 0 ? w.b2 : quarter_mix(w.b1, w.b2, w.c1, w.c2);
        return {w.b1, half_mix(w.b1, w.b2), half_mix(w.b1, w.c1), corner};
    }

    // Cells (0,1) and (1,0) where neither diagonal holds.
    static pixel top_right_without_diagonal(const sai_window& w) {
        if (w.b1 == w.c1 && w.b1 == w.a2 && w.b2 != w.a1 && w.b2 == w.a3) return w.b1;
        if (w.b2 == w.a1 && w.b2 == w.c2 && w.b1 != w.a2 && w.b1 == w.a0) return w.b2;
        return half_mix_eq(w.b1, w.b2);
    }

    static pixel bottom_left_without_diagonal(const sai_window& w) {
        if (w.b1 == w.b2 && w.b1 == w.c0 && w.b0 != w.c1 && w.c1 == w.d0) return w.b1;
        if (w.c1 == w.b0 && w.c1 == w.c2 && w.b1 != w.c0 && w.b1 == w.a0) return w.c1;
        return half_mix_eq(w.b1, w.c1);
    }

    static sai_block decide(const sai_window& w) {
        const bool falls = w.b1 == w.c2, rises = w.b2 == w.c1;
        if (falls && !rises) return falling(w);
        if (rises && !falls) return rising(w);
        if (falls) return w.b1 == w.b2 ? sai_block{w.b1, w.b1, w.b1, w.b1} : crossing(w);
        return {w.b1, top_right_without_diagonal(w), bottom_left_without_diagonal(w), quarter_mix(w.b1, w.b2, w.c1, w.c2)};
    }
};

}  // namespace

void two_x_sai_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    sai_row<two_x_sai>(out, in, width);
}

MERVALO_WALKED_FRAME_FUNCTION(two_x_sai, sai_source_rows, pitches_rounded)

}  // namespace mervalo
