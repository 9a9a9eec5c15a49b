// Plain models of the edge-rule and phosphor filters: one pixel at a time,
// straight from the rules, with no attention to speed.
#pragma once

#include <vector>

#include "support/frame.h"

namespace mervalo::testing {

std::vector<pixel> epx_reference(const frame& source);
std::vector<pixel> scale2x_reference(const frame& source);
std::vector<pixel> scale3x_reference(const frame& source);
std::vector<pixel> epx_plus_reference(const frame& source);
std::vector<pixel> lq2x_reference(const frame& source);
std::vector<pixel> phosphor3x_reference(const frame& source);

pixel lq_mean_reference(pixel a, pixel b);
pixel sum_of_halves_reference(pixel a, pixel b);

}  // namespace mervalo::testing
