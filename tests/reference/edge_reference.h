// Plain models of the edge-rule and phosphor filters: one pixel at a time,
// straight from the rules, with no attention to speed.
#pragma once

#include <vector>

#include "reference/models.h"
#include "support/frame.h"

namespace mervalo::testing {

pixel lq_mean_reference(pixel a, pixel b);
pixel sum_of_halves_reference(pixel a, pixel b);

}  // namespace mervalo::testing
