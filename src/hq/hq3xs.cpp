// HQ3xS: a neighbour counts as different from the centre when its brightness
// lies far from the centre's compared with the brightness range of the
// neighbourhood; the cell rules need no further test.
#include "hq/brightness.h"
#include "hq/hq3x_rows.h"
#include "registry/filters.h"

namespace mervalo {
namespace {

using hq::three_by_three::neighbourhood;

std::uint8_t brightness_pattern_of(const neighbourhood& w) {
    using namespace hq;
    return brightness_pattern(w[NW], w[N], w[NE], w[W], w[C], w[E], w[SW], w[S], w[SE]);
}

}  // namespace

void render_hq3xs(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                  std::uint32_t width, std::uint32_t height) {
    hq::three_by_three::render_blocks<brightness_pattern_of, hq::three_by_three::hq3xs_rules>(
        src, src_pitch, dst, dst_pitch, width, height);
}

}  // namespace mervalo
