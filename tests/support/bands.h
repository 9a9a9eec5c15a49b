// Renders of one image in horizontal bands through mervalo_render_band, for
// the tests that hold them against the whole render.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "support/frame.h"

namespace mervalo::testing {

// Band boundaries 0 = b0 < b1 < ... < bn = height, at random, bands of one
// row included.
std::vector<std::uint32_t> random_bands(std::uint32_t height, std::mt19937& rng);

// Renders band k of `bounds` (rows bounds[k] to bounds[k+1] - 1) of source
// into out, which holds the whole image's destination.
void render_band(std::uint32_t id, const frame& source, canvas& out, const std::vector<std::uint32_t>& bounds,
                 std::size_t k);

}  // namespace mervalo::testing
