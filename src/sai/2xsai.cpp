// 2xSaI: cell (0,0) keeps the pixel; the other three copy along the diagonal
// of the core that holds, or average, guided by edge patterns in the outer
// ring. Reads the whole window but d3.
#include "registry/filters.h"
#include "sai/sai_rows.h"
#include "sai/window.h"
#include "sai/window_sse2.h"

namespace mervalo {
namespace {

struct two_x_sai {
    static constexpr sai_footprint reads{whole_row, whole_row, whole_row, {true, false}};  // no d3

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

#if defined(__SSE2__)
    // The rules of decide as lane masks. Each of cells (0,1) and (1,0) copies
    // one of its two core pixels or averages them; the edge patterns that
    // copy where neither diagonal holds also copy where only one does.
    static sai_block4 decide4(const sai_window4& w) {
        using namespace sse2;
        using namespace sai_sse2;
        const vec falls = equal(w.b1, w.c2), rises = equal(w.b2, w.c1);
        // kept where `keep` holds, copied where `copy` does, otherwise their average.
        const auto copy_or_mix = [](vec keep, vec copy, vec kept, vec copied) {
            return select(keep, kept, select(copy, copied, half_mix_eq(kept, copied)));
        };
        const vec right_keeps = equal(w.b1, w.c1) & equal(w.b1, w.a2) & and_not(equal(w.b2, w.a1), equal(w.b2, w.a3));
        const vec right_copies = equal(w.b2, w.a1) & equal(w.b2, w.c2) & and_not(equal(w.b1, w.a2), equal(w.b1, w.a0));
        const vec below_keeps = equal(w.b1, w.b2) & equal(w.b1, w.c0) & and_not(equal(w.b0, w.c1), equal(w.c1, w.d0));
        const vec below_copies = equal(w.c1, w.b0) & equal(w.c1, w.c2) & and_not(equal(w.b1, w.c0), equal(w.b1, w.a0));
        const vec quarter = quarter_mix(w.b1, w.b2, w.c1, w.c2);
        // Noise mostly: no diagonal holds in any lane.
        if (no_lane(falls | rises)) {
            return {w.b1, copy_or_mix(right_keeps, right_copies, w.b1, w.b2),
                    copy_or_mix(below_keeps, below_copies, w.b1, w.c1), quarter};
        }

        const vec only_falls = and_not(rises, falls), only_rises = and_not(falls, rises), both = falls & rises;
        const vec keep_right = and_not(rises, right_keeps) | (only_falls & equal(w.b1, w.a1) & equal(w.b2, w.c3));
        const vec copy_right = and_not(falls, right_copies) | (only_rises & equal(w.b2, w.a2) & equal(w.b1, w.c0));
        const vec keep_below = and_not(rises, below_keeps) | (only_falls & equal(w.b1, w.b0) & equal(w.c1, w.d2));
        const vec copy_below = and_not(falls, below_copies) | (only_rises & equal(w.c1, w.c0) & equal(w.b1, w.a2));

        // A uniform core votes at most 0 and keeps b1 in every cell.
        const vec vote = crossing_vote(w, w.b1, w.b2, both);
        const vec corner_b1 = only_falls | (both & (equal(w.b1, w.b2) | _mm_cmpgt_epi32(vote, _mm_setzero_si128())));
        const vec corner_b2 = only_rises | (both & _mm_cmplt_epi32(vote, _mm_setzero_si128()));
        return {w.b1, copy_or_mix(keep_right, copy_right, w.b1, w.b2), copy_or_mix(keep_below, copy_below, w.b1, w.c1),
                select(corner_b1, w.b1, select(corner_b2, w.b2, quarter))};
    }
#endif
};

}  // namespace

void two_x_sai_row_plain(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width) {
    sai_row<two_x_sai>(top, bottom, rows, width);
}

#if defined(__SSE2__)
void two_x_sai_row_sse2(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width) {
    sai_row_sse2<two_x_sai>(top, bottom, rows, width);
}
#endif

namespace {
#if defined(__SSE2__)
constexpr sai_row_fn two_x_sai_row = &two_x_sai_row_sse2;
#else
constexpr sai_row_fn two_x_sai_row = &two_x_sai_row_plain;
#endif
}  // namespace

void render_2xsai(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                  std::uint32_t width, std::uint32_t height) {
    render_sai<two_x_sai_row>(src, src_pitch, dst, dst_pitch, width, height);
}

}  // namespace mervalo
