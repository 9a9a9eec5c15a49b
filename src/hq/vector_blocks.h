// The block writers over this target's windows, compiled for the target:
// cell_writers.h again inside the vector region (see there).
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "hq/block_writer.h"
#include "hq/rules.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN
namespace hq {
using namespace ::mervalo::hq;
#include "hq/cell_writers.h"
}  // namespace hq
MERVALO_VECTOR_END
