// Super Eagle: all four cells follow the diagonal of the core that holds; the
// cells off that diagonal mix their own pixel with its colour, 1:3 where the
// outer ring on their side carries the colour too. Where neither diagonal
// holds, every cell mixes its pixel 3:1 with the average of the other
// diagonal. Reads the window without its four corners.
#include "sai/sai_rows.h"
#include "sai/window.h"

namespace mervalo {
namespace {

// p itself when p = q, otherwise floor((3p + q) / 4) per channel.
constexpr pixel toward(pixel p, pixel q) { return half_mix_eq(p, half_mix_eq(p, q)); }

struct super_eagle {
    static constexpr sai_footprint reads = super_eagle_reads;

    // Only b2 = c1 holds.
    static sai_block rising(const sai_window& w) {
        const pixel top_left = w.c0 == w.c1 || w.b2 == w.a2 ? toward(w.c1, w.b1) : half_mix_eq(w.b1, w.b2);
        const pixel bottom_right = w.b2 == w.b3 || w.c1 == w.d1 ? toward(w.c1, w.c2) : half_mix_eq(w.c1, w.c2);
        return {top_left, w.c1, w.c1, bottom_right};
    }

    // Only b1 = c2 holds.
    static sai_block falling(const sai_window& w) {
        const pixel top_right = w.a1 == w.b1 || w.c2 == w.c3 ? toward(w.b1, w.b2) : half_mix_eq(w.b1, w.b2);
        const pixel bottom_left = w.c2 == w.d2 || w.b0 == w.b1 ? toward(w.b1, w.c1) : half_mix_eq(w.c1, w.c2);
        return {w.b1, top_right, bottom_left, w.b1};
    }

    // Both hold: the colour with fewer solid probe pairs keeps its diagonal.
    static sai_block crossing(const sai_window& w) {
        const int vote = diagonal_vote(w, w.b2, w.b1);
        if (vote > 0) {
            const pixel mixed = half_mix_eq(w.b1, w.b2);
            return {mixed, w.c1, w.c1, mixed};
        }
        if (vote < 0) {
            const pixel mixed = half_mix_eq(w.b1, w.b2);
            return {w.b1, mixed, mixed, w.b1};
        }
        return {w.b1, w.c1, w.c1, w.b1};
    }

    static sai_block neither(const sai_window& w) {
        const pixel rising_mean = half_mix(w.c1, w.b2), falling_mean = half_mix(w.b1, w.c2);
        return {quarter_mix_3_1(w.b1, rising_mean), quarter_mix_3_1(w.b2, falling_mean),
                quarter_mix_3_1(w.c1, falling_mean), quarter_mix_3_1(w.c2, rising_mean)};
    }

    static sai_block decide(const sai_window& w) {
        const bool falls = w.b1 == w.c2, rises = w.b2 == w.c1;
        if (rises && !falls) return rising(w);
        if (falls && !rises) return falling(w);
        if (falls) return crossing(w);
        return neither(w);
    }
};

}  // namespace

void super_eagle_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    sai_row<super_eagle>(out, in, width);
}

MERVALO_WALKED_FRAME_FUNCTION(super_eagle, sai_source_rows, pitches_rounded)

}  // namespace mervalo
