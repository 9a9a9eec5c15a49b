// The SSE2 row workers of the HQ filters against their plain forms: the same
// blocks, bit for bit, on random rows of every width up to 40 and of widths
// around the vector width and the piece a worker classifies at once, for
// every content kind and for runs of flat colour broken by single pixels or
// repeated from the row above. Every source and destination row is its own
// allocation of exactly what a worker may read or write (HQ2xS reads one
// margin column on each side), so a read or store past it shows under
// AddressSanitizer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hq/hq2x.h"
#include "hq/hq2xs.h"
#include "hq/hq3x.h"
#include "hq/hq3xs.h"
#include "hq_colours.h"
#include "support/frame.h"
#include "support/rows.h"

#if defined(__SSE2__) && !defined(MERVALO_NO_SIMD)

namespace mervalo::testing {
namespace {

struct worker_pair {
    std::string name;
    std::ptrdiff_t scale, margin;
    row_worker plain, sse2;
};

void PrintTo(const worker_pair& w, std::ostream* out) { *out << w.name; }

class HqRowWorkers : public ::testing::TestWithParam<worker_pair> {};

// The block row of source row 1, with rows 0 and 2 above and below it.
rows block_row(const worker_pair& w, row_worker worker, const frame& source) {
    const std::ptrdiff_t width = source.width();
    rows in(3, std::vector<pixel>(std::size_t(width + 2 * w.margin)));
    for (std::ptrdiff_t y = 0; y < 3; ++y)
        for (std::ptrdiff_t x = -w.margin; x < width + w.margin; ++x)
            in[std::size_t(y)][std::size_t(x + w.margin)] = source.at(x, y);
    rows out = marked_rows(std::size_t(w.scale), std::size_t(w.scale * width));
    pixel* const out_rows[3] = {out[0].data(), out[1].data(), w.scale == 3 ? out[2].data() : nullptr};
    const pixel* const in_rows[5] = {nullptr, in[0].data() + w.margin, in[1].data() + w.margin,
                                     in[2].data() + w.margin, nullptr};
    worker(out_rows, in_rows, width);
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

// Rows of runs: a few colours (one of them again with bits 24-31 set, one a
// near neighbour), runs of 1 to 24 pixels, and rows that mostly repeat the
// row above, so that whole groups of four are one colour and others only
// partly.
void fill_flat_runs(frame& f, std::mt19937& rng) {
    const pixel base = rng() & 0xFFFFFF;
    const pixel palette[] = {base, base | 0x80000000u, near_colour(base, rng, 3), pixel(rng() & 0xFFFFFF)};
    for (std::ptrdiff_t y = 0; y < f.height(); ++y) {
        const bool repeat = y > 0 && rng() % 4 != 0;
        std::ptrdiff_t x = -1;
        while (x <= f.width()) {
            const pixel colour = palette[rng() % std::size(palette)];
            const std::ptrdiff_t run = 1 + std::ptrdiff_t(rng() % 24);
            for (std::ptrdiff_t end = std::min(f.width() + 1, x + run); x < end; ++x)
                f.at(x, y) = repeat && rng() % 8 != 0 ? f.at(x, y - 1) : colour;
        }
    }
}

TEST_P(HqRowWorkers, Sse2MatchesPlainOnRandomRows) {
    const worker_pair& w = GetParam();
    std::mt19937 rng(2024);
    const auto expect_same_blocks = [&](const frame& source, const std::string& what) {
        ASSERT_TRUE(same_rows(block_row(w, w.plain, source), block_row(w, w.sse2, source)))
            << w.name << ", width " << source.width() << ", " << what;
    };
    for (const std::ptrdiff_t width : row_widths({63, 64, 65, 127, 128, 129, 130, 131, 255, 256, 257, 258, 1023})) {
        for (const content kind : all_contents)
            for (int round = 0; round < 4; ++round) {
                frame source(width, 3, 1);
                fill_random(source, kind, rng);
                expect_same_blocks(source, to_string(kind));
            }
        for (int round = 0; round < 4; ++round) {
            frame source(width, 3, 1);
            fill_runs(source, rng);
            expect_same_blocks(source, "runs");
        }
        for (int round = 0; round < 2; ++round) {
            frame source(width, 3, 1);
            fill_flat_runs(source, rng);
            expect_same_blocks(source, "flat runs");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Hq, HqRowWorkers,
                         ::testing::Values(worker_pair{"HQ2x", 2, 0, hq2x_row_plain, hq2x_row_sse2},
                                           worker_pair{"HQ2xS", 2, 1, hq2xs_row_plain, hq2xs_row_sse2},
                                           worker_pair{"HQ3x", 3, 0, hq3x_row_plain, hq3x_row_sse2},
                                           worker_pair{"HQ3xS", 3, 0, hq3xs_row_plain, hq3xs_row_sse2}),
                         [](const ::testing::TestParamInfo<worker_pair>& info) { return info.param.name; });

}  // namespace
}  // namespace mervalo::testing

#endif
