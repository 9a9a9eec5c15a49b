// The cell words of HQ3x and HQ3xS against the documented rules, and the
// lane forms of both against their plain forms on every instruction set this
// processor runs and over one lane: the vector similarity test, the vector
// classifiers on random neighbourhoods and the blocks blended by the words
// for every pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "hq/block_writer.h"
#include "hq/cell_words_3x.h"
#include "hq/hq3x_rules.h"
#include "hq/patterns.h"
#include "simd/targets.h"
#include "hq_colours.h"
#include "hq_lanes.h"
#include "support/frame.h"

namespace mervalo::testing {
namespace {

using namespace mervalo::hq;

static_assert(words_3x_cover(hq3xs_rules) && words_3x_cover(hq3x_rules));
// HQ3xS, pattern 0x0A: (0,0) is mix_2_7_7_eq(C, W, N), (0,1) mix_7_1_eq(C, N),
// (0,2) turned once mix_3_1_eq(C, NE), its diagonal; each shortcut needs its
// other slots equal to C.
constexpr std::uint32_t equal_to_c = needs_equal;
static_assert(words_3x_of<hq3xs_rules>[0x0A][0] == (2u | (7u | equal_to_c) << 16 | (7u | equal_to_c) << 24));
static_assert(words_3x_of<hq3xs_rules>[0x0A][1] == (14u | (2u | equal_to_c) << 16));
static_assert(words_3x_of<hq3xs_rules>[0x0A][2] == (12u | (4u | equal_to_c) << 8));
// HQ3x, pattern 84, cell (0,2): mix_3_1_eq(C, N) where S and E differ
// (answer bit 2), else mix_2_1_1_eq(C, E, N); turned once, N is the
// horizontal slot and E the vertical.
static_assert(words_3x_of<hq3x_rules>[16 * 84 + 4][2] == (12u | (4u | equal_to_c) << 24));
static_assert(words_3x_of<hq3x_rules>[16 * 84][2] == (8u | (4u | equal_to_c) << 16 | (4u | equal_to_c) << 24));

struct target_ops {
    std::string name;
    const hq_lane_ops& ops;
};

#define MERVALO_HQ_LANE_OPS_OF(target, unused) target_ops{#target, target::hq_lanes},

// The lane operations of every instruction set this processor runs, and over one lane.
std::vector<target_ops> tested_targets() {
    const std::vector<target_ops> all{MERVALO_EACH_TARGET(MERVALO_HQ_LANE_OPS_OF, )};
    std::vector<target_ops> tested{{"one lane", scalar::hq_lanes}};
    for (std::size_t t = 1; t <= simd::best_target(); ++t) tested.push_back(all[t - 1]);
    return tested;
}

// Three random rows of one kind, and the neighbourhoods of the pixels at
// columns 1 to items of the middle one, one per lane, as the rows load them
// and as the plain form sees each.
struct random_group {
    lane_positions v;
    neighbourhood plain[items];
};

random_group make_group(std::mt19937& rng, int kind) {
    const pixel base = rng();
    pixel rows[3][items + 2];
    for (auto& row : rows)
        for (pixel& p : row) p = test_colour(base, rng, kind);
    constexpr neighbour at[3][3] = {{NW, N, NE}, {W, C, E}, {SW, S, SE}};
    random_group g;
    for (std::size_t lane = 0; lane < items; ++lane)
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c) {
                g.v[at[r][c]][lane] = rows[r][lane + c];
                g.plain[lane][at[r][c]] = rows[r][lane + c];
            }
    return g;
}

// The vector test on packed values, a pair per lane.
std::array<int, items> vector_differs(const hq_lane_ops& ops, const std::array<pixel, items>& a,
                                      const std::array<pixel, items>& b) {
    std::uint32_t packed_a[items], packed_b[items], similar[items];
    ops.yuv_of(a.data(), packed_a);
    ops.yuv_of(b.data(), packed_b);
    ops.yuv_similar(packed_a, packed_b, similar);
    std::array<int, items> differs;
    for (std::size_t lane = 0; lane < items; ++lane) differs[lane] = int(!similar[lane]);
    return differs;
}

TEST(Hq3xFast, VectorYuvTestMatchesThePlainOne) {
    for (const target_ops& target : tested_targets()) {
        std::mt19937 rng(7);
        for (int i = 0; i < 50000; ++i) {
            std::array<pixel, items> a, b;
            for (std::size_t lane = 0; lane < items; ++lane) {
                a[lane] = pixel(rng());
                b[lane] = test_colour(a[lane], rng, int(lane + std::size_t(i)) % 5);
            }
            const std::array<int, items> differs = vector_differs(target.ops, a, b);
            for (std::size_t lane = 0; lane < items; ++lane)
                ASSERT_EQ(differs[lane], yuv_differs(a[lane], b[lane]))
                    << target.name << " " << std::hex << a[lane] << " " << b[lane];
        }
        // Greys: similar exactly when the levels differ by a multiple of 4, at most 64.
        for (pixel level = 0; level < 256; ++level)
            for (pixel other = 0; other < 256; other += 4) {
                std::array<pixel, items> a, b;
                for (std::size_t lane = 0; lane < items; ++lane) {
                    a[lane] = level * 0x010101u;
                    b[lane] = (other + pixel(lane % 4)) * 0x010101u;
                }
                const std::array<int, items> differs = vector_differs(target.ops, a, b);
                for (std::size_t lane = 0; lane < items; ++lane) {
                    const int step = int(lane % 4), apart = int(level) - int(other) - step;
                    ASSERT_EQ(differs[lane], int(!(apart % 4 == 0 && std::abs(apart) <= 64)))
                        << target.name << " " << level << " " << other + pixel(step);
                }
            }
    }
}

using lane_classifier = void (*)(const lane_positions&, std::uint32_t*, std::uint32_t*);

template <class Classes>
void expect_patterns_match(const std::string& name, lane_classifier classify) {
    std::mt19937 rng(11);
    for (int i = 0; i < 50000; ++i) {
        const random_group g = make_group(rng, i % 5);
        std::uint32_t patterns[items], pairs[items];
        classify(g.v, patterns, pairs);
        for (std::size_t lane = 0; lane < items; ++lane) {
            ASSERT_EQ(patterns[lane], Classes::pattern(g.plain[lane])) << name << ", round " << i << ", lane " << lane;
            const neighbourhood& w = g.plain[lane];
            if constexpr (std::is_same_v<Classes, yuv_classes>) {
                const unsigned differ = unsigned(yuv_differs(w[W], w[N])) | unsigned(yuv_differs(w[N], w[E])) << 1 |
                                        unsigned(yuv_differs(w[E], w[S])) << 2 | unsigned(yuv_differs(w[S], w[W])) << 3;
                ASSERT_EQ(pairs[lane], differ) << name << ", round " << i << ", lane " << lane;
            }
        }
    }
}

// The patterns and, for HQ3x, the tests of the edge pairs that meet at a corner.
TEST(Hq3xFast, VectorPatternsMatchThePlainOnes) {
    for (const target_ops& target : tested_targets()) {
        expect_patterns_match<yuv_classes>("HQ3x " + target.name, target.ops.yuv_patterns);
        expect_patterns_match<brightness_classes>("HQ3xS " + target.name, target.ops.brightness_patterns);
    }
}

TEST(Hq3xFast, VectorPackedValuesMatchThePlainOnes) {
    for (const target_ops& target : tested_targets()) {
        std::mt19937 rng(13);
        for (int i = 0; i < 50000; ++i) {
            pixel p[items];
            for (pixel& word : p) word = pixel(rng());
            std::uint32_t packed[items];
            target.ops.yuv_of(p, packed);
            for (std::size_t lane = 0; lane < items; ++lane)
                ASSERT_EQ(packed[lane], yuv_of(p[lane])) << target.name << " " << std::hex << p[lane];
        }
    }
}

// Bit k set where the pair corner_pairs[k] of the neighbourhood differs;
// HQ3xS tests none.
template <class Classes>
std::uint32_t corner_answers(const neighbourhood& w) {
    std::uint32_t answers = 0;
    if constexpr (std::is_same_v<Classes, yuv_classes>)
        for (std::uint32_t k = 0; k < 4; ++k)
            if (yuv_differs(w[corner_pairs[k][0]], w[corner_pairs[k][1]])) answers |= 1u << k;
    return answers;
}

// For every pattern, random neighbourhoods blended by the words against the
// block writer of that pattern, HQ3x's with the answers of each
// neighbourhood; each lane has a pattern of its own. The pixels come from a
// few colours, some equal but for bits 24-31, so that shortcuts are taken
// and missed and tests go both ways in every cell.
template <class Classes, const auto& Rules>
void expect_blocks_match(const std::string& name, hq_lane_ops::blocks blocks) {
    constexpr std::size_t row = 3 * items;
    std::mt19937 rng(19);
    for (int round = 0; round < 40; ++round) {
        // In every fourth round bit 24 is the only one of bits 24-31 ever set,
        // in two colours that blend.
        const bool bit_24_only = round % 4 == 2;
        const pixel base = pixel(rng()) & (bit_24_only ? 0x00FFFFFFu : ~0u);
        const pixel near = near_colour(base, rng, 3);
        const pixel palette[] = {base, base ^ (bit_24_only ? 0x01000000u : 0xFF000000u),
                                 bit_24_only ? (near & 0x00FFFFFFu) | 0x01000000u : near,
                                 pixel(rng()) & (bit_24_only ? 0x00FFFFFFu : ~0u)};
        const unsigned colours = round % 2 == 0 ? 4 : 2;
        for (std::uint32_t pattern = 0; pattern < 256; ++pattern) {
            lane_positions lanes;
            for (auto& position : lanes)
                for (pixel& p : position) p = round < 4 ? pixel(rng()) : palette[rng() % colours];
            std::uint32_t patterns[items], pairs[items];
            std::vector<pixel> blended(3 * row), written(3 * row);
            pixel* const blended_rows[3] = {&blended[0], &blended[row], &blended[2 * row]};
            pixel* const written_rows[3] = {&written[0], &written[row], &written[2 * row]};
            using window = pixel_window<Classes>;
            for (std::size_t lane = 0; lane < items; ++lane) {
                neighbourhood w;
                for (unsigned n = NW; n <= C; ++n) w[n] = lanes[n][lane];
                patterns[lane] = (pattern + 29 * lane) % 256;
                pairs[lane] = corner_answers<Classes>(w);
                block_writers<Rules, window>[patterns[lane]](window{w}, written_rows, std::ptrdiff_t(lane));
            }
            blocks(lanes, patterns, pairs, blended_rows);
            ASSERT_EQ(blended, written) << name << ", pattern " << pattern << ", round " << round << ": "
                                        << first_difference(written, blended, std::ptrdiff_t(row));
        }
    }
}

TEST(Hq3xFast, ByteWeightedBlocksMatchTheBlockWritersForEveryPattern) {
    for (const target_ops& target : tested_targets()) {
        expect_blocks_match<yuv_classes, hq3x_rules>("HQ3x " + target.name, target.ops.blocks_3x);
        expect_blocks_match<brightness_classes, hq3xs_rules>("HQ3xS " + target.name, target.ops.blocks_3xs);
    }
}

}  // namespace
}  // namespace mervalo::testing
