// HQ3x: each neighbour counts as different from the centre by the packed
// brightness and colour-difference test; the pattern picks the eight outer
// cell rules, some of which test two neighbours against each other.
#include "hq/hq3x_rows.h"
#include "registry/filters.h"

namespace mervalo {

void render_hq3x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                 std::uint32_t width, std::uint32_t height) {
    using namespace hq::three_by_three;
    render_blocks<fast_row<yuv_classes, hq3x_rules, dispatched_blocks<hq3x_rules>>>(src, src_pitch, dst, dst_pitch, width, height);
}

}  // namespace mervalo
