// An image rendered in random horizontal bands through mervalo_render_band
// equals its whole render, bit for bit, for every filter: bands of one row,
// bands at the image's edges, every content kind.
#include <gtest/gtest.h>

#include <random>

#include "support/bands.h"
#include "support/conformance.h"

namespace mervalo::testing {
namespace {

TEST(Bands, EveryFilterInRandomBandsEqualsTheWholeRender) {
    std::mt19937 rng(77);
    for (std::uint32_t id = 1; id < filter_table.size(); ++id) {
        const filter_entry& f = filter_table[id];
        for (int round = 0; round < 12; ++round) {
            const std::ptrdiff_t width = std::max<std::ptrdiff_t>(f.minimum.width, 1 + rng() % 21);
            const std::ptrdiff_t height = std::max<std::ptrdiff_t>(f.minimum.height, 1 + rng() % 13);
            frame source(width, height, 2, rng() % 3, round % 2 == 1);
            fill_random(source, all_contents[std::size_t(round) % std::size(all_contents)], rng);
            const canvas whole = render(id, f.scale, source, 2);
            canvas banded(f.scale * width, f.scale * height, 2);
            const std::vector<std::uint32_t> bounds = random_bands(std::uint32_t(height), rng);
            for (std::size_t k = 0; k + 1 < bounds.size(); ++k) render_band(id, source, banded, bounds, k);
            ASSERT_EQ(whole.pixels(), banded.pixels())
                << f.name << ", " << width << "x" << height << ": "
                << first_difference(whole.pixels(), banded.pixels(), f.scale * width);
            ASSERT_TRUE(banded.padding_untouched()) << f.name;
        }
    }
}

}  // namespace
}  // namespace mervalo::testing
