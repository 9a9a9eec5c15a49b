// Plain models of 2xSaI, Super 2xSaI and Super Eagle: one pixel at a time,
// with the averages worked out channel by channel.
#pragma once

#include <vector>

#include "reference/models.h"
#include "support/frame.h"

namespace mervalo::testing {

pixel half_mix_reference(pixel a, pixel b);
pixel half_mix_eq_reference(pixel a, pixel b);
pixel quarter_mix_reference(pixel a, pixel b, pixel c, pixel d);
pixel quarter_mix_3_1_reference(pixel a, pixel b);
int pair_vote_reference(pixel X, pixel Y, pixel p, pixel q);

}  // namespace mervalo::testing
