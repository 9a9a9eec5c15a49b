// HQ3x: each neighbour counts as different from the centre by the packed
// brightness and colour-difference test; the pattern picks the eight outer
// cell rules, some of which test two neighbours against each other.
#include "hq/hq3x_rows.h"
#include "registry/filters.h"

namespace mervalo {
namespace {

using hq::three_by_three::neighbourhood;

// The centre is packed once; a neighbour equal to it in every bit is similar
// without a test.
std::uint8_t yuv_pattern(const neighbourhood& w) {
    const pixel centre = w[hq::C];
    const std::uint32_t packed_centre = yuv_of(centre);
    unsigned pattern = 0;
    for (unsigned n = hq::NW; n <= hq::SE; ++n)
        if (w[n] != centre) pattern |= unsigned(yuv_differs_packed(packed_centre, yuv_of(w[n]))) << n;
    return std::uint8_t(pattern);
}

}  // namespace

void render_hq3x(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                 std::uint32_t width, std::uint32_t height) {
    hq::three_by_three::render_blocks<yuv_pattern, hq::three_by_three::hq3x_rules>(src, src_pitch, dst,
                                                                                    dst_pitch, width, height);
}

}  // namespace mervalo
