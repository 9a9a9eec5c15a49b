// The four-at-a-time forms of HQ3x and HQ3xS against their plain forms: the
// vector similarity test, the vector classifiers on random neighbourhoods,
// HQ3xS's weighted blocks for every pattern, and the fast row workers on
// random rows of every width around the vector width, flat runs included.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "hq/hq3x_rows.h"
#include "support/frame.h"
#include "support/rows.h"

namespace mervalo::testing {
namespace {

using namespace mervalo::hq;
using namespace mervalo::hq::three_by_three;

// Colours around a random base: every channel within a few steps of it, so
// every field of the packed test and the brightness range sit near their
// limits. Some carry bits 24-31.
pixel near_colour(pixel base, std::mt19937& rng, int spread) {
    pixel result = rng() % 4 == 0 ? 0xFF000000u : 0;
    for (const unsigned shift : {0u, 8u, 16u}) {
        const int channel = int((base >> shift) & 0xFF) + int(rng() % unsigned(2 * spread + 1)) - spread;
        result |= pixel(std::clamp(channel, 0, 255)) << shift;
    }
    return result;
}

// Greys, near colours, wide and narrow spreads and any word.
[[maybe_unused]] pixel test_colour(pixel base, std::mt19937& rng, int kind) {
    switch (kind) {
        case 0: return rng();
        case 1: return near_colour(base, rng, 4);
        case 2: return near_colour(base, rng, 40);
        case 3: {
            const pixel level = (base & 0xFF) + (rng() % 80) - 40;
            return (level & 0xFF) * 0x010101u;
        }
        default: return rng() % 2 ? base : near_colour(base, rng, 2);
    }
}

#if defined(__SSE2__)

// Four random neighbourhoods of one kind as vectors, and each as the plain
// form sees it.
struct random_group {
    __m128i v[9];
    neighbourhood plain[4];
};

random_group make_group(std::mt19937& rng, int kind) {
    random_group g;
    alignas(16) pixel lanes[9][4];
    for (unsigned lane = 0; lane < 4; ++lane) {
        const pixel centre = rng();
        for (unsigned n = NW; n <= C; ++n) {
            const pixel p = n == C ? centre : test_colour(centre, rng, kind);
            lanes[n][lane] = p;
            g.plain[lane][n] = p;
        }
    }
    for (unsigned n = NW; n <= C; ++n) g.v[n] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[n]));
    return g;
}

// The vector test on packed values, four pairs at a time.
std::array<int, 4> vector_differs(const std::array<pixel, 4>& a, const std::array<pixel, 4>& b) {
    const auto packed = [](const std::array<pixel, 4>& p) {
        return sse2::yuv_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.data())));
    };
    alignas(16) std::uint32_t similar[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(similar), sse2::yuv_similar(packed(a), packed(b)));
    return {int(!similar[0]), int(!similar[1]), int(!similar[2]), int(!similar[3])};
}

TEST(Hq3xFast, VectorYuvTestMatchesThePlainOne) {
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i) {
        std::array<pixel, 4> a, b;
        for (std::size_t lane = 0; lane < 4; ++lane) {
            a[lane] = pixel(rng());
            b[lane] = test_colour(a[lane], rng, int(lane + std::size_t(i)) % 5);
        }
        const std::array<int, 4> differs = vector_differs(a, b);
        for (std::size_t lane = 0; lane < 4; ++lane)
            ASSERT_EQ(differs[lane], yuv_differs(a[lane], b[lane])) << std::hex << a[lane] << " " << b[lane];
    }
    // Greys: similar exactly when the levels differ by a multiple of 4, at most 64.
    for (pixel level = 0; level < 256; ++level)
        for (pixel other = 0; other < 256; other += 4) {
            const std::array<pixel, 4> a{level * 0x010101u, level * 0x010101u, level * 0x010101u, level * 0x010101u};
            const std::array<pixel, 4> b{other * 0x010101u, (other + 1) * 0x010101u, (other + 2) * 0x010101u,
                                         (other + 3) * 0x010101u};
            const std::array<int, 4> differs = vector_differs(a, b);
            for (int step = 0; step < 4; ++step) {
                const int apart = int(level) - int(other) - step;
                ASSERT_EQ(differs[std::size_t(step)], int(!(apart % 4 == 0 && std::abs(apart) <= 64)))
                    << level << " " << other + pixel(step);
            }
        }
}


template <class Classes>
void expect_patterns_match(const char* name) {
    std::mt19937 rng(11);
    lanes_of_four group;
    for (int i = 0; i < 100000; ++i) {
        const random_group g = make_group(rng, i % 5);
        alignas(16) std::uint32_t patterns[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(patterns), Classes::patterns(group, g.v));
        for (unsigned lane = 0; lane < 4; ++lane) {
            ASSERT_EQ(patterns[lane], Classes::pattern(g.plain[lane])) << name << ", round " << i << ", lane " << lane;
            if constexpr (std::is_same_v<Classes, yuv_classes>) {
                const neighbourhood& w = g.plain[lane];
                const unsigned pairs = unsigned(yuv_differs(w[W], w[N])) | unsigned(yuv_differs(w[N], w[E])) << 1 |
                                       unsigned(yuv_differs(w[E], w[S])) << 2 | unsigned(yuv_differs(w[S], w[W])) << 3;
                ASSERT_EQ(group.pairs_differ[lane], pairs) << name << ", round " << i << ", lane " << lane;
            }
        }
    }
}

// The patterns and, for HQ3x, the tests of the edge pairs that meet at a corner.
TEST(Hq3xFast, VectorPatternsMatchThePlainOnes) {
    expect_patterns_match<yuv_classes>("HQ3x");
    expect_patterns_match<brightness_classes>("HQ3xS");
}

TEST(Hq3xFast, VectorPackedValuesMatchThePlainOnes) {
    std::mt19937 rng(13);
    for (int i = 0; i < 100000; ++i) {
        alignas(16) pixel p[4] = {pixel(rng()), pixel(rng()), pixel(rng()), pixel(rng())};
        alignas(16) std::uint32_t packed[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(packed),
                        sse2::yuv_of(_mm_load_si128(reinterpret_cast<const __m128i*>(p))));
        for (unsigned lane = 0; lane < 4; ++lane) ASSERT_EQ(packed[lane], yuv_of(p[lane])) << std::hex << p[lane];
    }
}

// For every pattern, four random neighbourhoods blended by the weights
// against the block writer of that pattern. The pixels come from a few
// colours, some equal but for bits 24-31, so that shortcuts are taken and
// missed in every cell.
TEST(Hq3xFast, WeightedBlocksMatchTheBlockWritersForEveryPattern) {
    std::mt19937 rng(19);
    for (int round = 0; round < 40; ++round) {
        const pixel base = pixel(rng());
        const pixel palette[] = {base, base ^ 0xFF000000u, near_colour(base, rng, 3), pixel(rng())};
        const unsigned colours = round % 2 == 0 ? 4 : 2;
        for (std::uint32_t pattern = 0; pattern < 256; ++pattern) {
            alignas(16) pixel lanes[9][4];
            for (auto& position : lanes)
                for (pixel& p : position) p = round < 4 ? pixel(rng()) : palette[rng() % colours];
            __m128i v[9];
            for (unsigned n = NW; n <= C; ++n) v[n] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[n]));
            const std::uint32_t patterns[4] = {pattern, pattern, pattern, pattern};
            std::vector<pixel> weighted(3 * 12), written(3 * 12);
            sse2::write_weighted<hq3xs_weights, hq3xs_cells>(v, patterns, &weighted[0], &weighted[12], &weighted[24]);
            for (unsigned lane = 0; lane < 4; ++lane) {
                neighbourhood w;
                for (unsigned n = NW; n <= C; ++n) w[n] = lanes[n][lane];
                block_writers<hq3xs_rules, plain_window>[pattern](plain_window{w}, &written[3 * lane],
                                                                  &written[12 + 3 * lane], &written[24 + 3 * lane]);
            }
            ASSERT_EQ(weighted, written) << "pattern " << pattern << ", round " << round << ": "
                                         << first_difference(written, weighted, 12);
        }
    }
}

#endif

// Rows of runs: a few colours (one of them again with bits 24-31 set, one a
// near neighbour), runs of 1 to 24 pixels, and rows that mostly repeat the
// row above, so that whole groups of four are one colour and others only
// partly.
void fill_flat_runs(frame& f, std::mt19937& rng) {
    const pixel base = rng() & 0xFFFFFF;
    const pixel palette[] = {base, base | 0x80000000u, near_colour(base, rng, 3), pixel(rng() & 0xFFFFFF)};
    for (std::ptrdiff_t y = 0; y < f.height(); ++y) {
        const bool repeat = y > 0 && rng() % 4 != 0;
        std::ptrdiff_t x = 0;
        while (x < f.width()) {
            const pixel colour = palette[rng() % std::size(palette)];
            const std::ptrdiff_t run = 1 + std::ptrdiff_t(rng() % 24);
            for (std::ptrdiff_t end = std::min(f.width(), x + run); x < end; ++x)
                f.at(x, y) = repeat && rng() % 8 != 0 ? f.at(x, y - 1) : colour;
        }
    }
}

using hq3x_row_fn = void (*)(pixel*, pixel*, pixel*, const pixel*, const pixel*, const pixel*, std::uint32_t);

// One block row of a three-row source. Every source and destination row is
// its own allocation of exactly its width, so a read or store past either
// end shows under AddressSanitizer.
rows block_row(hq3x_row_fn worker, const frame& source) {
    const auto width = std::size_t(source.width());
    rows in(3, std::vector<pixel>(width));
    for (std::size_t y = 0; y < 3; ++y)
        for (std::size_t x = 0; x < width; ++x) in[y][x] = source.at(std::ptrdiff_t(x), std::ptrdiff_t(y));
    rows out = marked_rows(3, 3 * width);
    worker(out[0].data(), out[1].data(), out[2].data(), in[0].data(), in[1].data(), in[2].data(),
           std::uint32_t(width));
    return out;
}

struct worker_pair {
    const char* name;
    hq3x_row_fn plain, fast;
};

TEST(Hq3xFast, FastRowsMatchPlainRows) {
    const worker_pair workers[] = {
        {"HQ3x", plain_row<yuv_classes, hq3x_rules>, fast_row<yuv_classes, hq3x_rules, dispatched_blocks<hq3x_rules>>},
        {"HQ3xS", plain_row<brightness_classes, hq3xs_rules>, fast_row<brightness_classes, hq3xs_rules, weighted_blocks<hq3xs_weights, hq3xs_cells>>},
    };
    std::mt19937 rng(17);
    for (const worker_pair& w : workers)
        for (const std::ptrdiff_t width : row_widths())
            // Every content kind once, then twice flat runs.
            for (std::size_t round = 0; round < std::size(all_contents) + 2; ++round) {
                const bool flat = round >= std::size(all_contents);
                const content kind = all_contents[flat ? 0 : round];
                frame source(width, 3, 0);
                if (flat) fill_flat_runs(source, rng);
                else fill_random(source, kind, rng);
                ASSERT_TRUE(same_rows(block_row(w.plain, source), block_row(w.fast, source)))
                    << w.name << ", width " << width << ", " << (flat ? std::string("flat runs") : to_string(kind));
            }
}

}  // namespace
}  // namespace mervalo::testing
