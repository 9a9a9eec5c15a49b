// Plain models of HQ2x and HQ2xS: every block computed on its own, each cell
// by the top-left rule applied to the neighbourhood mirrored or turned so that
// the cell lies top left, with no attention to speed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "reference/models.h"
#include "support/frame.h"

namespace mervalo::testing {

// HQ2xS's corner table: the number (1 to 9) of the rule of cell (0,0) for
// every pattern.
extern const std::array<std::uint8_t, 256> hq2xs_corner_table;

}  // namespace mervalo::testing
