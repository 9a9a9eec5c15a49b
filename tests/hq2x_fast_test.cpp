// The SSE2 row workers of HQ2x and HQ2xS against their plain forms: the same
// blocks, bit for bit, on random rows of widths around the vector width and
// the piece the patterns are computed in, for every content kind and for
// runs of flat colour broken by single pixels.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hq/hq2x_rows.h"
#include "support/frame.h"
#include "support/rows.h"

#if defined(__SSE2__)

namespace mervalo::testing {
namespace {

using row_worker = void (*)(pixel*, pixel*, const pixel*, const pixel*, const pixel*, std::uint32_t);

struct worker_pair {
    std::string name;
    row_worker plain, sse2;
};

void PrintTo(const worker_pair& w, std::ostream* out) { *out << w.name; }

class Hq2xRowWorkers : public ::testing::TestWithParam<worker_pair> {};

// Renders the block row of source row 1 with rows 0 and 2 around it; each
// destination row is exactly as wide as the blocks, so a store past its end
// shows under AddressSanitizer.
rows block_row(row_worker worker, frame& source) {
    const auto width = std::size_t(source.width());
    rows out = marked_rows(2, 2 * width);
    worker(out[0].data(), out[1].data(), &source.at(0, 0), &source.at(0, 1), &source.at(0, 2),
           std::uint32_t(width));
    return out;
}

// Flat runs of a few colours, the colour changing now and then, with single
// pixels that differ a little or only in bits 24-31: the four-block writers
// meet mixed groups at every offset.
void fill_runs(frame& f, std::mt19937& rng) {
    const pixel colours[] = {0x20A040, 0x106020, 0x7F3F1F, 0x101010, 0xFFFFFF};
    pixel colour = colours[0];
    f.fill([&](std::ptrdiff_t, std::ptrdiff_t) {
        const unsigned roll = rng() % 64;
        if (roll == 0) colour = colours[rng() % std::size(colours)];
        if (roll == 1) return colour ^ 0x01000000u;
        if (roll == 2) return colour + 0x080808u;
        return colour;
    });
}

void expect_same_blocks(const worker_pair& w, frame& source, const std::string& what) {
    ASSERT_TRUE(same_rows(block_row(w.plain, source), block_row(w.sse2, source)))
        << w.name << " width " << source.width() << " " << what;
}

TEST_P(Hq2xRowWorkers, Sse2MatchesPlainOnRandomRows) {
    const worker_pair& w = GetParam();
    std::mt19937 rng(2024);
    for (const std::ptrdiff_t width : row_widths({127, 128, 129, 130, 131, 255, 256, 257, 258, 1023})) {
        for (const content kind : all_contents) {
            for (int round = 0; round < 4; ++round) {
                frame source(width, 3, 1);
                fill_random(source, kind, rng);
                expect_same_blocks(w, source, to_string(kind));
            }
        }
        for (int round = 0; round < 4; ++round) {
            frame source(width, 3, 1);
            fill_runs(source, rng);
            expect_same_blocks(w, source, "flat runs");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Hq, Hq2xRowWorkers,
                         ::testing::Values(worker_pair{"HQ2x", hq2x_row_plain, hq2x_row_sse2},
                                           worker_pair{"HQ2xS", hq2xs_row_plain, hq2xs_row_sse2}),
                         [](const ::testing::TestParamInfo<worker_pair>& info) { return info.param.name; });

}  // namespace
}  // namespace mervalo::testing

#endif
