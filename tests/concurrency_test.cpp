// Many threads render one shared source with every filter at once, each into
// its own destination; every result must equal the single-threaded one. Run
// under ThreadSanitizer, this also proves the filters share no mutable state.
#include <gtest/gtest.h>

#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "mervalo.h"
#include "support/bands.h"
#include "support/conformance.h"
#include "registry/registry.h"

namespace mervalo::testing {
namespace {

constexpr std::ptrdiff_t width = 45, height = 29;

// Few colours in the top half (equality rules fire), any words below.
frame shared_source() {
    std::mt19937 rng(4242);
    frame few(width, height, 2, 3);
    fill_random(few, content::few_colours, rng);
    frame any(width, height, 2, 3);
    fill_random(any, content::random_words, rng);
    frame source(width, height, 2, 3);
    source.fill([&](std::ptrdiff_t x, std::ptrdiff_t y) { return y < height / 2 ? few.at(x, y) : any.at(x, y); });
    return source;
}

struct result {
    std::vector<pixel> pixels;
    bool padding_untouched;
};

result render_once(std::uint32_t id, const frame& source) {
    const canvas out = render(id, filter_table[id].scale, source, 5);
    return {out.pixels(), out.padding_untouched()};
}

TEST(Concurrency, EveryFilterFromManyThreadsMatchesTheSingleThreadedResult) {
    const frame source = shared_source();
    const std::size_t filters = filter_table.size();
    std::vector<result> expected;
    for (std::uint32_t id = 0; id < filters; ++id) expected.push_back(render_once(id, source));

    constexpr std::size_t threads = 8, rounds = 3;
    // results[t][round * filters + k]: thread t starts at filter t, so that
    // different filters and the same filter overlap from the first call on.
    std::vector<std::vector<result>> results(threads);
    std::vector<std::vector<std::uint32_t>> ids(threads);
    std::latch start{std::ptrdiff_t(threads)};
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (std::size_t call = 0; call < rounds * filters; ++call) {
                const auto id = std::uint32_t((t + call) % filters);
                results[t].push_back(render_once(id, source));
                ids[t].push_back(id);
            }
        });
    }
    for (std::thread& w : workers) w.join();

    for (std::size_t t = 0; t < threads; ++t) {
        for (std::size_t call = 0; call < results[t].size(); ++call) {
            const std::uint32_t id = ids[t][call];
            ASSERT_EQ(expected[id].pixels, results[t][call].pixels)
                << mervalo_name(id) << ", thread " << t << ", call " << call << ": "
                << first_difference(expected[id].pixels, results[t][call].pixels,
                                    filter_table[id].scale * width);
            ASSERT_TRUE(results[t][call].padding_untouched) << mervalo_name(id) << ", thread " << t;
        }
    }
}

// Every filter renders one image in bands, each band on a thread of its own,
// all at once into one destination: the result is the whole render.
TEST(Concurrency, BandsOnManyThreadsEqualTheWholeRender) {
    const frame source = shared_source();
    std::mt19937 rng(99);
    for (std::uint32_t id = 1; id < filter_table.size(); ++id) {
        const std::ptrdiff_t scale = filter_table[id].scale;
        const canvas whole = render(id, scale, source, 5);
        canvas banded(scale * width, scale * height, 5);
        const std::vector<std::uint32_t> bounds = random_bands(std::uint32_t(height), rng);
        std::latch start(std::ptrdiff_t(bounds.size() - 1));
        std::vector<std::thread> workers;
        for (std::size_t k = 0; k + 1 < bounds.size(); ++k)
            workers.emplace_back([&, k] {
                start.arrive_and_wait();
                render_band(id, source, banded, bounds, k);
            });
        for (std::thread& w : workers) w.join();
        ASSERT_EQ(whole.pixels(), banded.pixels()) << mervalo_name(id);
        ASSERT_TRUE(banded.padding_untouched()) << mervalo_name(id);
    }
}

}  // namespace
}  // namespace mervalo::testing
