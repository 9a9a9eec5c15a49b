// The weights of HQ3xS against the documented rules, and the four-at-a-time
// forms of HQ3x and HQ3xS against their plain forms: the vector similarity
// test, the vector classifiers on random neighbourhoods and HQ3xS's weighted
// blocks for every pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "hq/block_writer.h"
#include "hq/hq3x_rules.h"
#include "hq/patterns.h"
#include "hq/span_3x.h"
#include "hq/vector_patterns.h"
#include "hq/weighted_blocks.h"
#include "hq/weights.h"
#include "hq_colours.h"
#include "support/frame.h"

namespace mervalo::testing {
namespace {

using namespace mervalo::hq;

constexpr const weights_3x& hq3xs_weights = weights_3x_of<hq3xs_rules>;

static_assert(weights_3x_cover(hq3xs_rules));
// Pattern 0x0A: (0,0) is mix_2_7_7_eq(C, W, N), (0,1) mix_7_1_eq(C, N),
// (0,2) turned once mix_3_1_eq(C, NE), its diagonal.
static_assert(hq3xs_weights[0x0A][0] == (2u | 7u << 16 | 7u << 24));
static_assert(hq3xs_weights[0x0A][1] == (14u | 2u << 16));
static_assert(hq3xs_weights[0x0A][2] == (12u | 4u << 8));

#if defined(__SSE2__) && !defined(MERVALO_NO_SIMD)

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
void expect_patterns_match(const char* name, sse2::lane_classifier classify) {
    std::mt19937 rng(11);
    for (int i = 0; i < 100000; ++i) {
        const random_group g = make_group(rng, i % 5);
        const sse2::lane_classes classes = classify(g.v);
        alignas(16) std::uint32_t patterns[4], pairs[4];
        sse2::store_aligned(patterns, classes.patterns);
        sse2::store_aligned(pairs, classes.pairs);
        for (unsigned lane = 0; lane < 4; ++lane) {
            ASSERT_EQ(patterns[lane], Classes::pattern(g.plain[lane])) << name << ", round " << i << ", lane " << lane;
            if constexpr (std::is_same_v<Classes, yuv_classes>) {
                const neighbourhood& w = g.plain[lane];
                const unsigned differ = unsigned(yuv_differs(w[W], w[N])) | unsigned(yuv_differs(w[N], w[E])) << 1 |
                                        unsigned(yuv_differs(w[E], w[S])) << 2 | unsigned(yuv_differs(w[S], w[W])) << 3;
                ASSERT_EQ(pairs[lane], differ) << name << ", round " << i << ", lane " << lane;
            }
        }
    }
}

// The patterns and, for HQ3x, the tests of the edge pairs that meet at a corner.
TEST(Hq3xFast, VectorPatternsMatchThePlainOnes) {
    expect_patterns_match<yuv_classes>("HQ3x", sse2::yuv_patterns4);
    expect_patterns_match<brightness_classes>("HQ3xS", sse2::brightness_patterns4);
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
            pixel* const weighted_rows[3] = {&weighted[0], &weighted[12], &weighted[24]};
            pixel* const written_rows[3] = {&written[0], &written[12], &written[24]};
            sse2::write_weighted_3x<hq3xs_rules>(v, patterns, weighted_rows, 0);
            using window = pixel_window<brightness_classes>;
            for (unsigned lane = 0; lane < 4; ++lane) {
                neighbourhood w;
                for (unsigned n = NW; n <= C; ++n) w[n] = lanes[n][lane];
                block_writers<hq3xs_rules, window>[pattern](window{w}, written_rows, lane);
            }
            ASSERT_EQ(weighted, written) << "pattern " << pattern << ", round " << round << ": "
                                         << first_difference(written, weighted, 12);
        }
    }
}

#endif

}  // namespace
}  // namespace mervalo::testing
