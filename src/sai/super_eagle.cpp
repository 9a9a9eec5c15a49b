// Super Eagle: all four cells follow the diagonal of the core that holds; the
// cells off that diagonal mix their own pixel with its colour, 1:3 where the
// outer ring on their side carries the colour too. Where neither diagonal
// holds, every cell mixes its pixel 3:1 with the average of the other
// diagonal. Reads the window without its four corners.
#include "registry/filters.h"
#include "sai/sai_rows.h"
#include "sai/window.h"
#include "sai/window_sse2.h"

namespace mervalo {
namespace {

// p itself when p = q, otherwise floor((3p + q) / 4) per channel.
constexpr pixel toward(pixel p, pixel q) { return half_mix_eq(p, half_mix_eq(p, q)); }

struct super_eagle {
    static constexpr sai_footprint reads{inner_columns, whole_row, whole_row, inner_columns};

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

#if defined(__SSE2__)
    // The rules of decide as lane masks. Where one diagonal holds, its colour
    // is c1 (rising) or b1 (falling), and the two cells off it mix toward
    // that colour from half_mix_eq(b1, b2) and half_mix_eq(c1, c2): on the
    // diagonal b2 = c1 or b1 = c2, these are the averages of decide.
    static sai_block4 decide4(const sai_window4& w) {
        using namespace sse2;
        using namespace sai_sse2;
        const vec falls = equal(w.b1, w.c2), rises = equal(w.b2, w.c1);
        const vec rising_mean = half_mix(w.c1, w.b2), falling_mean = half_mix(w.b1, w.c2);
        const sai_block4 neither{quarter_mix_3_1(w.b1, rising_mean), quarter_mix_3_1(w.b2, falling_mean),
                                 quarter_mix_3_1(w.c1, falling_mean), quarter_mix_3_1(w.c2, rising_mean)};
        // Noise mostly: no diagonal holds in any lane.
        if (no_lane(falls | rises)) return neither;

        const vec only_falls = and_not(rises, falls), only_rises = and_not(falls, rises), both = falls & rises;
        const vec upper_mix = half_mix_eq(w.b1, w.b2), lower_mix = half_mix_eq(w.c1, w.c2);
        const vec colour = select(only_rises, w.c1, w.b1);
        // The cell off the diagonal above it ((0,0) rising, (0,1) falling) and the one below it.
        const vec upper_leans = select(only_rises, equal(w.c0, w.c1) | equal(w.b2, w.a2),
                                       equal(w.a1, w.b1) | equal(w.c2, w.c3));
        const vec lower_leans = select(only_rises, equal(w.b2, w.b3) | equal(w.c1, w.d1),
                                       equal(w.c2, w.d2) | equal(w.b0, w.b1));
        const vec upper_off = select(upper_leans, half_mix_eq(colour, upper_mix), upper_mix);
        const vec lower_off = select(lower_leans, half_mix_eq(colour, lower_mix), lower_mix);

        const vec vote = crossing_vote(w, w.b2, w.b1, both), zero = _mm_setzero_si128();
        const vec rising_wins = both & _mm_cmpgt_epi32(vote, zero), falling_wins = both & _mm_cmplt_epi32(vote, zero);

        // The cells on the falling diagonal, (0,0) and (1,1), and those on the rising one.
        const auto falling_cell = [&](vec off, vec otherwise) {
            return select(only_rises, off,
                          select(only_falls | both, select(rising_wins, upper_mix, w.b1), otherwise));
        };
        const auto rising_cell = [&](vec off, vec otherwise) {
            return select(only_falls, off,
                          select(only_rises | both, select(falling_wins, upper_mix, w.c1), otherwise));
        };
        return {falling_cell(upper_off, neither.top_left), rising_cell(upper_off, neither.top_right),
                rising_cell(lower_off, neither.bottom_left), falling_cell(lower_off, neither.bottom_right)};
    }
#endif
};

}  // namespace

void super_eagle_row_plain(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width) {
    sai_row<super_eagle>(top, bottom, rows, width);
}

#if defined(__SSE2__)
void super_eagle_row_sse2(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width) {
    sai_row_sse2<super_eagle>(top, bottom, rows, width);
}
#endif

namespace {
#if defined(__SSE2__)
constexpr sai_row_fn super_eagle_row = &super_eagle_row_sse2;
#else
constexpr sai_row_fn super_eagle_row = &super_eagle_row_plain;
#endif
}  // namespace

void render_super_eagle(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                        std::uint32_t width, std::uint32_t height) {
    render_sai<super_eagle_row>(src, src_pitch, dst, dst_pitch, width, height);
}

}  // namespace mervalo
