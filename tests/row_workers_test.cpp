// Every vector row against the plain row of its filter: the same blocks, bit
// for bit, for every instruction set this processor runs and for the rows
// compiled over one lane, on random rows of every width around the vector
// widths, of every content kind and of flat runs that break anywhere inside
// a vector.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "edge/edge_rows.h"
#include "phosphor/phosphor_rows.h"
#include "sai/sai_rows.h"
#include "simd/targets.h"
#include "support/frame.h"
#include "support/rows.h"

namespace mervalo {
MERVALO_DECLARE_ROW_IN(scalar, epx_row)
MERVALO_DECLARE_ROW_IN(scalar, epx_plus_row)
MERVALO_DECLARE_ROW_IN(scalar, scale2x_row)
MERVALO_DECLARE_ROW_IN(scalar, scale3x_row)
MERVALO_DECLARE_ROW_IN(scalar, lq2x_row)
MERVALO_DECLARE_ROW_IN(scalar, phosphor3x_row)
MERVALO_DECLARE_ROW_IN(scalar, two_x_sai_row)
MERVALO_DECLARE_ROW_IN(scalar, super_2xsai_row)
MERVALO_DECLARE_ROW_IN(scalar, super_eagle_row)
}  // namespace mervalo

namespace mervalo::testing {
namespace {

struct filter_rows {
    std::string name;
    std::ptrdiff_t scale;
    simd::row_set rows;
    row_worker one_lane;
};

void PrintTo(const filter_rows& f, std::ostream* out) { *out << f.name; }

class RowWorkers : public ::testing::TestWithParam<filter_rows> {};

// Runs of one colour from a small palette that includes words differing only
// in bits 24-31, with rows that often repeat the one above: large flat areas
// broken by edges at any position within a vector.
void fill_flat_runs(frame& f, std::mt19937& rng) {
    const pixel palette[] = {0x102030, 0x01102030, 0x102031, 0xF0E0D0, 0xFF000000, 0x000000};
    const std::ptrdiff_t m = f.margin();
    for (std::ptrdiff_t y = -m; y < f.height() + m; ++y) {
        if (y > -m && rng() % 2 == 0) {
            for (std::ptrdiff_t x = -m; x < f.width() + m; ++x) f.at(x, y) = f.at(x, y - 1);
            continue;
        }
        pixel colour = palette[rng() % std::size(palette)];
        for (std::ptrdiff_t x = -m; x < f.width() + m; ++x) {
            if (rng() % 8 == 0) colour = palette[rng() % std::size(palette)];
            f.at(x, y) = colour;
        }
    }
}

// One block row from the five source rows of `source` (the third is the
// current one), readable two columns beyond either end. Each destination row
// is exactly as wide as the blocks, so a store past its end shows under
// AddressSanitizer.
rows block_row(row_worker worker, std::ptrdiff_t scale, frame& source) {
    rows out = marked_rows(std::size_t(scale), std::size_t(scale * source.width()));
    pixel* out_rows[3] = {};
    for (std::ptrdiff_t r = 0; r < scale; ++r) out_rows[r] = out[std::size_t(r)].data();
    const pixel* in_rows[5];
    for (std::ptrdiff_t y = 0; y < 5; ++y) in_rows[y] = &source.at(0, y);
    worker(out_rows, in_rows, source.width());
    return out;
}

struct tested_row {
    std::string name;
    row_worker row;
};

// The vector rows this processor runs, and the one-lane rows.
std::vector<tested_row> vector_rows(const filter_rows& f) {
    std::vector<tested_row> tested{{"one lane", f.one_lane}};
    for (std::size_t t = 1; t <= simd::best_target(); ++t) tested.push_back({simd::target_names[t], f.rows[t]});
    return tested;
}

TEST_P(RowWorkers, VectorRowsMatchThePlainRow) {
    const filter_rows& f = GetParam();
    std::mt19937 rng(2024);
    struct kind {
        std::string name;
        bool flat_runs;
        content random;
    };
    std::vector<kind> kinds{{"flat runs", true, content::few_colours}};
    for (content c : all_contents) kinds.push_back({to_string(c), false, c});
    for (const tested_row& tested : vector_rows(f)) {
        for (std::ptrdiff_t width : row_widths()) {
            for (const kind& k : kinds) {
                for (int round = 0; round < 6; ++round) {
                    frame source(width, 5, 2);
                    if (k.flat_runs)
                        fill_flat_runs(source, rng);
                    else
                        fill_random(source, k.random, rng);
                    ASSERT_TRUE(same_rows(block_row(f.rows[0], f.scale, source),
                                          block_row(tested.row, f.scale, source)))
                        << f.name << " " << tested.name << " width " << width << " " << k.name;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllFilters, RowWorkers,
    ::testing::Values(filter_rows{"EPX", 2, epx_rows, scalar::epx_row},
                      filter_rows{"EPX_Plus", 2, epx_plus_rows, scalar::epx_plus_row},
                      filter_rows{"Scale2x", 2, scale2x_rows, scalar::scale2x_row},
                      filter_rows{"Scale3x", 3, scale3x_rows, scalar::scale3x_row},
                      filter_rows{"LQ2x", 2, lq2x_rows, scalar::lq2x_row},
                      filter_rows{"Phosphor3x", 3, phosphor3x_rows, scalar::phosphor3x_row},
                      filter_rows{"2xSaI", 2, two_x_sai_rows, scalar::two_x_sai_row},
                      filter_rows{"Super_2xSaI", 2, super_2xsai_rows, scalar::super_2xsai_row},
                      filter_rows{"Super_Eagle", 2, super_eagle_rows, scalar::super_eagle_row}),
    [](const ::testing::TestParamInfo<filter_rows>& info) { return info.param.name; });

#if defined(MERVALO_X86_64_TARGETS)
// The library asks the processor itself; the compiler's runtime asks it its
// own way. The suite runs natively and on an emulated processor without AVX2.
TEST(InstructionSet, FramesRenderWithTheBestSetThisProcessorRuns) {
    const std::string expected = __builtin_cpu_supports("avx2") ? "avx2" : "sse2";
    EXPECT_EQ(simd::target_names[simd::best_target()], expected);
}
#endif

}  // namespace
}  // namespace mervalo::testing
