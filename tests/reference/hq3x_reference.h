// Plain models of HQ3x and HQ3xS: every block computed on its own, each cell
// by the corner or the edge rule applied to the neighbourhood mirrored or
// turned so that the cell lies at (0,0) or (0,1), with no attention to speed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "reference/models.h"
#include "support/frame.h"

namespace mervalo::testing {

// HQ3xS's tables: the number of the rule of cell (0,0) (1 to 6) and of cell
// (0,1) (1 to 4) for every pattern.
extern const std::array<std::uint8_t, 256> hq3xs_corner_table;
extern const std::array<std::uint8_t, 256> hq3xs_edge_table;

}  // namespace mervalo::testing
