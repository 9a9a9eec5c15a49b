/*
 * Cuts an image's height into random bands of one to four rows and renders one band at a time into
 * a shared canvas, with fresh scratch memory for each call.
 */
#include "support/bands.h"

#include <algorithm>

#include "mervalo.h"

namespace mervalo::testing {

// Bounds rise strictly from 0 to height, the last step being clipped; zero height gives no band.
std::vector<std::uint32_t> random_bands(std::uint32_t height, std::mt19937& rng) {
    std::vector<std::uint32_t> bounds{0};
    while (bounds.back() < height) {
        const std::uint32_t step = 1 + rng() % 4;
        bounds.push_back(std::min(height, bounds.back() + step));
    }
    return bounds;
}

void render_band(std::uint32_t id, const frame& source, canvas& out, const std::vector<std::uint32_t>& bounds,
                 std::size_t k) {
    const auto width = std::uint32_t(source.width());
    std::vector<std::uint32_t> scratch(mervalo_band_scratch(id, width));
    mervalo_render_band(mervalo_render, id, out.origin(), out.pitch(), source.origin(), source.pitch(), width,
                        std::uint32_t(source.height()), bounds[k], bounds[k + 1] - bounds[k], scratch.data());
}

}  // namespace mervalo::testing
