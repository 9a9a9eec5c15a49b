// The weights of HQ2x and HQ2xS against the documented rules; the fast rows
// built on them are compared with the plain rows in row_workers_test.cpp.
#include "hq/hq2x_rules.h"
#include "hq/weights.h"

namespace mervalo::testing {
namespace {

using namespace mervalo::hq;

constexpr const weights_2x& hq2x_weights = weights_2x_of<hq2x_rules>;
constexpr const weights_2x& hq2xs_weights = weights_2x_of<hq2xs_rules>;

static_assert(weights_cover(hq2x_rules, turns_2x));
static_assert(weights_cover(hq2xs_rules, turns_2x));
// HQ2xS, pattern 0x0A: cell (0,0) is mix_2_1_1(C, W, N), cell (0,1)
// mix_3_1(C, NE), its turned NW.
static_assert(hq2xs_weights[0x0A].similar.slot[slot_centre].lanes[0] == 8 &&
              hq2xs_weights[0x0A].similar.slot[slot_horizontal].lanes[0] == 4 &&
              hq2xs_weights[0x0A].similar.slot[slot_vertical].lanes[0] == 4);
static_assert(hq2xs_weights[0x0A].similar.slot[slot_centre].lanes[2] == 12 &&
              hq2xs_weights[0x0A].similar.slot[slot_diagonal].lanes[2] == 4);
// HQ2x, pattern 255: where W and N differ cell (0,0) copies C, else it is
// mix_14_1_1(C, N, W).
static_assert(hq2x_weights[255].tested[0] == corner_pair_bit(W, N) &&
              hq2x_weights[255].different.copied_bits[0] == 0xFF000000u &&
              hq2x_weights[255].similar.copied_bits[0] == 0 &&
              hq2x_weights[255].similar.slot[slot_centre].lanes[0] == 14);

}  // namespace
}  // namespace mervalo::testing
