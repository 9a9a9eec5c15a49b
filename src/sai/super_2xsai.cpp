// Super 2xSaI: the right column of the block follows the diagonal of the core
// that holds, or 3:1 mixes along edge patterns where none does; the left
// column is the pixel and the one below it, each softened by a half mix in
// two edge patterns. Reads the whole window.
#include "registry/filters.h"
#include "sai/sai_rows.h"
#include "sai/window.h"
#include "sai/window_sse2.h"

namespace mervalo {
namespace {

struct super_2xsai {
    static constexpr sai_footprint reads{whole_row, whole_row, whole_row, whole_row};

    // Cells (0,1) and (1,1) where neither diagonal of the core holds.
    static pixel upper_right(const sai_window& w) {
        if (w.b2 == w.c2 && w.b2 == w.a1 && w.b1 != w.a2 && w.b2 != w.a0) return quarter_mix_3_1(w.b2, w.b1);
        if (w.b1 == w.c1 && w.b1 == w.a2 && w.a1 != w.b2 && w.b1 != w.a3) return quarter_mix_3_1(w.b1, w.b2);
        return half_mix_eq(w.b1, w.b2);
    }

    static pixel lower_right(const sai_window& w) {
        if (w.b2 == w.c2 && w.c2 == w.d1 && w.c1 != w.d2 && w.c2 != w.d0) return quarter_mix_3_1(w.c2, w.c1);
        if (w.b1 == w.c1 && w.c1 == w.d2 && w.d1 != w.c2 && w.c1 != w.d3) return quarter_mix_3_1(w.c1, w.c2);
        return half_mix_eq(w.c1, w.c2);
    }

    struct column {
        pixel upper, lower;
    };

    // Cells (0,1) and (1,1), decided together by the diagonals of the core.
    static column right_column(const sai_window& w) {
        const bool falls = w.b1 == w.c2, rises = w.b2 == w.c1;
        if (rises && !falls) return {w.c1, w.c1};
        if (falls && !rises) return {w.b1, w.b1};
        if (falls) {
            // The colour with fewer solid probe pairs takes the column.
            const int vote = diagonal_vote(w, w.b2, w.b1);
            const pixel winner = vote > 0 ? w.b2 : vote < 0 ? w.b1 : half_mix_eq(w.b1, w.b2);
            return {winner, winner};
        }
        return {upper_right(w), lower_right(w)};
    }

    static sai_block decide(const sai_window& w) {
        const column right = right_column(w);
        const bool soften_below = (w.b1 == w.c2 && w.c1 != w.b2 && w.b0 == w.b1 && w.b1 != w.d2) ||
                                  (w.b1 == w.c0 && w.b2 == w.b1 && w.b0 != w.c1 && w.b1 != w.d0);
        const bool soften_pixel = (w.c1 == w.b2 && w.b1 != w.c2 && w.c0 == w.c1 && w.c1 != w.a2) ||
                                  (w.b0 == w.c1 && w.c2 == w.c1 && w.c0 != w.b1 && w.c1 != w.a0);
        return {soften_pixel ? half_mix_eq(w.c1, w.b1) : w.b1, right.upper,
                soften_below ? half_mix_eq(w.c1, w.b1) : w.c1, right.lower};
    }

#if defined(__SSE2__)
    // The rules of decide as lane masks; every candidate value is formed and
    // the masks pick among them.
    static sai_block4 decide4(const sai_window4& w) {
        using namespace sse2;
        using namespace sai_sse2;
        const vec falls = equal(w.b1, w.c2), rises = equal(w.b2, w.c1);
        const vec only_falls = and_not(rises, falls), only_rises = and_not(falls, rises), both = falls & rises;

        const vec vote = crossing_vote(w, w.b2, w.b1, both), zero = _mm_setzero_si128();
        const vec mixed = half_mix_eq(w.b1, w.b2);
        const vec winner =
            select(_mm_cmpgt_epi32(vote, zero), w.b2, select(_mm_cmplt_epi32(vote, zero), w.b1, mixed));

        // The two edge patterns of each cell exclude each other.
        const vec upper_toward_b2 =
            and_not(equal(w.b1, w.a2) | equal(w.b2, w.a0), equal(w.b2, w.c2) & equal(w.b2, w.a1));
        const vec upper_toward_b1 =
            and_not(equal(w.a1, w.b2) | equal(w.b1, w.a3), equal(w.b1, w.c1) & equal(w.b1, w.a2));
        const vec upper =
            select_formed(upper_toward_b2, [&] { return quarter_mix_3_1(w.b2, w.b1); },
                          select_formed(upper_toward_b1, [&] { return quarter_mix_3_1(w.b1, w.b2); }, mixed));
        const vec lower_toward_c2 =
            and_not(equal(w.c1, w.d2) | equal(w.c2, w.d0), equal(w.b2, w.c2) & equal(w.c2, w.d1));
        const vec lower_toward_c1 =
            and_not(equal(w.d1, w.c2) | equal(w.c1, w.d3), equal(w.b1, w.c1) & equal(w.c1, w.d2));
        const vec lower = select_formed(
            lower_toward_c2, [&] { return quarter_mix_3_1(w.c2, w.c1); },
            select_formed(lower_toward_c1, [&] { return quarter_mix_3_1(w.c1, w.c2); }, half_mix_eq(w.c1, w.c2)));

        const auto right = [&](vec neither) {
            return select(only_rises, w.c1, select(only_falls, w.b1, select(both, winner, neither)));
        };

        const vec soften_below =
            and_not(equal(w.c1, w.b2) | equal(w.b1, w.d2), equal(w.b1, w.c2) & equal(w.b0, w.b1)) |
            and_not(equal(w.b0, w.c1) | equal(w.b1, w.d0), equal(w.b1, w.c0) & equal(w.b2, w.b1));
        const vec soften_pixel =
            and_not(equal(w.b1, w.c2) | equal(w.c1, w.a2), equal(w.c1, w.b2) & equal(w.c0, w.c1)) |
            and_not(equal(w.c0, w.b1) | equal(w.c1, w.a0), equal(w.b0, w.c1) & equal(w.c2, w.c1));
        if (no_lane(soften_pixel | soften_below)) return {w.b1, right(upper), w.c1, right(lower)};
        const vec softened = half_mix_eq(w.c1, w.b1);
        return {select(soften_pixel, softened, w.b1), right(upper), select(soften_below, softened, w.c1),
                right(lower)};
    }
#endif
};

}  // namespace

void super_2xsai_row_plain(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width) {
    sai_row<super_2xsai>(top, bottom, rows, width);
}

#if defined(__SSE2__)
void super_2xsai_row_sse2(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width) {
    sai_row_sse2<super_2xsai>(top, bottom, rows, width);
}
#endif

namespace {
#if defined(__SSE2__)
constexpr sai_row_fn super_2xsai_row = &super_2xsai_row_sse2;
#else
constexpr sai_row_fn super_2xsai_row = &super_2xsai_row_plain;
#endif
}  // namespace

void render_super_2xsai(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                        std::uint32_t width, std::uint32_t height) {
    render_sai<super_2xsai_row>(src, src_pitch, dst, dst_pitch, width, height);
}

}  // namespace mervalo
