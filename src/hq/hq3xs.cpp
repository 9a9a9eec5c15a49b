// HQ3xS: a neighbour counts as different from the centre when its brightness
// lies far from the centre's compared with the brightness range of the
// neighbourhood; the cell rules need no further test.
#include "hq/hq3x_rows.h"
#include "registry/filters.h"

namespace mervalo {

void render_hq3xs(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                  std::uint32_t width, std::uint32_t height) {
    using namespace hq::three_by_three;
    render_blocks<fast_row<brightness_classes, hq3xs_rules, weighted_blocks<hq3xs_weights, hq3xs_cells>>>(src, src_pitch, dst, dst_pitch, width, height);
}

}  // namespace mervalo
