// LQ2x: the EPX rule with soft corners (the centre's mean with its vertical
// neighbour) and neighbours outside the image replaced by the centre.
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"

namespace mervalo {

void lq2x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    clamped_row<lq2x_block>(out, in, width);
}

MERVALO_WALKED_FRAME_FUNCTION(lq2x, (source_rows{1, 1, missing_rows::nearest_row}), pitches_rounded)

}  // namespace mervalo
