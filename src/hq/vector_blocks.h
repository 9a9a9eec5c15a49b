// The HQ vector code both vector-rows files share: the block writers over
// this target's windows, compiled for the target, the lane blends, the
// classifiers and the weighted blocks.
//
// Vector code: included inside a vector region, after the plain headers
// (hq/block_writer.h, hq/patterns.h, hq/weights.h and <algorithm>, <array>,
// <cstring>, <type_traits>).
#pragma once

namespace hq {
using namespace ::mervalo::hq;
#include "hq/cell_writers.h"
}  // namespace hq

#include "hq/lane_blends.h"
#include "hq/vector_patterns.h"
#include "hq/weighted_blocks.h"
