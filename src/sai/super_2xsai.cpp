// Super 2xSaI: the right column of the block follows the diagonal of the core
// that holds, or 3:1 mixes along edge patterns where none does; the left
// column is the pixel and the one below it, each softened by a half mix in
// two edge patterns. Reads the whole window.
#include "sai/sai_rows.h"
#include "sai/window.h"

namespace mervalo {
namespace {

struct super_2xsai {
    static constexpr sai_footprint reads = super_2xsai_reads;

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
};

}  // namespace

void super_2xsai_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    sai_row<super_2xsai>(out, in, width);
}

MERVALO_WALKED_FRAME_FUNCTION(super_2xsai, sai_source_rows, pitches_rounded)

}  // namespace mervalo
