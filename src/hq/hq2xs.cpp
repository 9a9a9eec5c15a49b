// HQ2xS: a neighbour counts as different from the centre when its brightness
// lies far from the centre's compared with the brightness range of the
// neighbourhood; the cell rules need no further test. Columns -1 and width of
// every row are read as a margin; missing rows are replaced by the border row.
#include "hq/brightness.h"
#include "hq/hq2x_rules.h"
#include "registry/filters.h"

namespace mervalo {
namespace {

using hq::neighbourhood;

void hq2xs_row(pixel* top, pixel* bottom, const pixel* above, const pixel* current, const pixel* below,
               std::uint32_t width) {
    for (std::ptrdiff_t x = 0; x < std::ptrdiff_t{width}; ++x) {
        const neighbourhood w{above[x - 1], above[x], above[x + 1], current[x - 1], current[x + 1],
                              below[x - 1], below[x], below[x + 1], current[x]};
        const std::uint8_t pattern = brightness_pattern(w[hq::NW], w[hq::N], w[hq::NE], w[hq::W], w[hq::C],
                                                        w[hq::E], w[hq::SW], w[hq::S], w[hq::SE]);
        hq::block_writers<hq::hq2xs_rules>[pattern](w, top + 2 * x, bottom + 2 * x);
    }
}

}  // namespace

// Pitches are used as they are given.
void render_hq2xs(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                  std::uint32_t width, std::uint32_t height) {
    const std::ptrdiff_t last = std::ptrdiff_t{height} - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        pixel* top = row_at(dst, dst_pitch, 2 * y);
        hq2xs_row(top, row_at(top, dst_pitch, 1), row_at(src, src_pitch, y > 0 ? y - 1 : y),
                  row_at(src, src_pitch, y), row_at(src, src_pitch, y < last ? y + 1 : y), width);
    }
}

}  // namespace mervalo
