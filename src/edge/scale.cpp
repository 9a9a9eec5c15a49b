// Scale2x and Scale3x: the EPX rule with every missing neighbour replaced by
// the centre, so nothing outside the image is read.
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"

namespace mervalo {

void scale2x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    clamped_row<scale2x_block>(out, in, width);
}

void scale3x_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    clamped_row<scale3x_block>(out, in, width);
}

namespace {

// The bottom row of a Scale2x block lies one rounded destination pitch below
// its top row; block rows lie two pitches apart as given.
constexpr frame_layout scale2x_layout(std::int32_t src_pitch, std::int32_t dst_pitch, std::ptrdiff_t scale) {
    return {whole_pixels(src_pitch), scale * std::ptrdiff_t(dst_pitch), whole_pixels(dst_pitch)};
}

constexpr source_rows nearest_rows{1, 1, missing_rows::nearest_row};

}  // namespace

MERVALO_WALKED_FRAME_FUNCTION(scale2x, nearest_rows, scale2x_layout)
MERVALO_WALKED_FRAME_FUNCTION(scale3x, nearest_rows, pitches_as_given)

}  // namespace mervalo
