// The weights of HQ2x and HQ2xS against the documented rules; the fast rows
// built on them are compared with the plain rows in row_workers_test.cpp.
#include "hq/hq2x_rules.h"
#include "hq/weights.h"

namespace mervalo::testing {
namespace {

using namespace mervalo::hq;

constexpr const auto& hq2x_weights = weights_2x_of<hq2x_rules>;
constexpr const auto& hq2xs_weights = weights_2x_of<hq2xs_rules>;

// HQ2xS tests no pairs: one entry per pattern. HQ2x: one per pattern and
// answers to the four corner-pair tests.
static_assert(answers_2x<hq2xs_rules> == 1 && answers_2x<hq2x_rules> == 16);

static_assert(weights_cover(hq2x_rules, turns_2x));
static_assert(weights_cover(hq2xs_rules, turns_2x));
// HQ2xS, pattern 0x0A: cell (0,0) is mix_2_1_1(C, W, N), cell (0,1)
// mix_3_1(C, NE), its turned NW.
static_assert(hq2xs_weights[0x0A].slot[slot_centre].lanes[0] == 8 &&
              hq2xs_weights[0x0A].slot[slot_horizontal].lanes[0] == 4 &&
              hq2xs_weights[0x0A].slot[slot_vertical].lanes[0] == 4);
static_assert(hq2xs_weights[0x0A].slot[slot_centre].lanes[2] == 12 &&
              hq2xs_weights[0x0A].slot[slot_diagonal].lanes[2] == 4);
// HQ2x, pattern 255: where W and N differ cell (0,0) copies C, else it is
// mix_14_1_1(C, N, W); the answers of the other pairs do not matter to it.
constexpr std::uint32_t w_n = corner_pair_bit(W, N), other_pairs = 15 & ~w_n;
static_assert(hq2x_weights[16 * 255 + w_n].slot[slot_centre].lanes[0] == 16 &&
              hq2x_weights[16 * 255 + (w_n | other_pairs)].slot[slot_centre].lanes[0] == 16 &&
              hq2x_weights[16 * 255].slot[slot_centre].lanes[0] == 14 &&
              hq2x_weights[16 * 255 + other_pairs].slot[slot_centre].lanes[0] == 14 &&
              hq2x_weights[16 * 255 + other_pairs].slot[slot_horizontal].lanes[0] == 1);

}  // namespace
}  // namespace mervalo::testing
