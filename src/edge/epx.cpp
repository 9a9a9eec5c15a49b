// EPX: the EPX rule over the caller's one-pixel margin (no corner pixel read).
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"

namespace mervalo {

// Only the centre row in[2] is read past its ends, at columns -1 and width; in[1] and in[3] stay
// within 0 to width-1, which keeps the corners unread.
void epx_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        const edge_neighbours p{in[2][x], in[1][x], in[3][x], in[2][x - 1], in[2][x + 1]};
        write_block2(out[0] + 2 * x, out[1] + 2 * x, epx_rule(p));
    }
}

MERVALO_WALKED_FRAME_FUNCTION(epx, (source_rows{1, 1, missing_rows::read_margin}), pitches_rounded)

}  // namespace mervalo
