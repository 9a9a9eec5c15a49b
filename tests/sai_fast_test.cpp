// The SSE2 row workers of 2xSaI, Super 2xSaI and Super Eagle against their
// plain forms: the same blocks, bit for bit, on random rows of every width
// around the vector width, of every content kind and of flat runs that mix
// uniform cores with edges inside one group of four pixels.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sai/sai_rows.h"
#include "support/frame.h"
#include "support/rows.h"

#if defined(__SSE2__)

namespace mervalo::testing {
namespace {

using row_worker = void (*)(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width);

struct worker_pair {
    std::string name;
    row_worker plain, sse2;
};

void PrintTo(const worker_pair& w, std::ostream* out) { *out << w.name; }

class SaiRowWorkers : public ::testing::TestWithParam<worker_pair> {};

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

// The two destination rows of one block row, each exactly as wide as the
// blocks, so a store past its end shows under AddressSanitizer.
rows block_row(row_worker worker, frame& source) {
    rows out = marked_rows(2, std::size_t(2 * source.width()));
    const pixel* const rows[4] = {&source.at(0, -1), &source.at(0, 0), &source.at(0, 1), &source.at(0, 2)};
    worker(out[0].data(), out[1].data(), rows, source.width());
    return out;
}

TEST_P(SaiRowWorkers, Sse2MatchesPlainOnRandomRows) {
    const worker_pair& w = GetParam();
    std::mt19937 rng(2024);
    struct kind {
        std::string name;
        bool flat_runs;
        content random;
    };
    std::vector<kind> kinds{{"flat runs", true, content::few_colours}};
    for (content c : all_contents) kinds.push_back({to_string(c), false, c});
    for (std::ptrdiff_t width : row_widths()) {
        for (const kind& k : kinds) {
            for (int round = 0; round < 6; ++round) {
                // Rows -1 to 2 around the block row, readable two columns beyond either end.
                frame source(width, 3, 2);
                if (k.flat_runs)
                    fill_flat_runs(source, rng);
                else
                    fill_random(source, k.random, rng);
                ASSERT_TRUE(same_rows(block_row(w.plain, source), block_row(w.sse2, source)))
                    << w.name << " width " << width << " " << k.name;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sai, SaiRowWorkers,
    ::testing::Values(worker_pair{"2xSaI", two_x_sai_row_plain, two_x_sai_row_sse2},
                      worker_pair{"Super_2xSaI", super_2xsai_row_plain, super_2xsai_row_sse2},
                      worker_pair{"Super_Eagle", super_eagle_row_plain, super_eagle_row_sse2}),
    [](const ::testing::TestParamInfo<worker_pair>& info) { return info.param.name; });

}  // namespace
}  // namespace mervalo::testing

#endif
