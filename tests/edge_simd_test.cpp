// The SSE2 row workers of EPX, Scale2x, Scale3x, EPX Plus, LQ2x and Phosphor3x
// against their plain forms: the same blocks, bit for bit, on random rows of
// every width around the vector width and of every content kind.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "edge/edge_rows.h"
#include "phosphor/phosphor_rows.h"
#include "support/frame.h"
#include "support/rows.h"

#if defined(__SSE2__)

namespace mervalo::testing {
namespace {

// Source rows two above to two below the current one (readable two columns
// beyond either end) and the destination rows of one block row.
using row_worker = std::function<void(const pixel* const rows[5], pixel* const out[3], std::ptrdiff_t width)>;

struct worker_pair {
    std::string name;
    std::ptrdiff_t scale;
    row_worker plain, sse2;
};

void PrintTo(const worker_pair& w, std::ostream* out) { *out << w.name; }

class RowWorkers : public ::testing::TestWithParam<worker_pair> {};

// Renders one block row; each destination row is exactly as wide as the
// blocks, so a store past its end shows under AddressSanitizer.
rows block_row(const row_worker& worker, std::ptrdiff_t scale, frame& source) {
    rows out = marked_rows(std::size_t(scale), std::size_t(scale * source.width()));
    pixel* rows_out[3] = {};
    for (std::ptrdiff_t r = 0; r < scale; ++r) rows_out[r] = out[std::size_t(r)].data();
    const pixel* rows_in[5];
    for (std::ptrdiff_t y = 0; y < 5; ++y) rows_in[y] = &source.at(0, y);
    worker(rows_in, rows_out, source.width());
    return out;
}

TEST_P(RowWorkers, Sse2MatchesPlainOnRandomRows) {
    const worker_pair& w = GetParam();
    std::mt19937 rng(12345);
    for (std::ptrdiff_t width : row_widths()) {
        for (content kind : all_contents) {
            for (int round = 0; round < 4; ++round) {
                frame source(width, 5, 2);
                fill_random(source, kind, rng);
                ASSERT_TRUE(same_rows(block_row(w.plain, w.scale, source), block_row(w.sse2, w.scale, source)))
                    << w.name << " width " << width << " " << to_string(kind);
            }
        }
    }
}

// Adapters from the common shape to each worker's own arguments.
template <auto worker>
void two_rows(const pixel* const rows[5], pixel* const out[3], std::ptrdiff_t width) {
    worker(out[0], out[1], rows[1], rows[2], rows[3], width);
}
template <auto worker>
void three_rows(const pixel* const rows[5], pixel* const out[3], std::ptrdiff_t width) {
    worker(out[0], out[1], out[2], rows[1], rows[2], rows[3], width);
}
template <auto worker>
void five_rows(const pixel* const rows[5], pixel* const out[3], std::ptrdiff_t width) {
    worker(out[0], out[1], rows, width);
}
template <auto worker>
void one_row(const pixel* const rows[5], pixel* const out[3], std::ptrdiff_t width) {
    worker(out, rows[2], width);
}

INSTANTIATE_TEST_SUITE_P(
    Edge, RowWorkers,
    ::testing::Values(worker_pair{"EPX", 2, two_rows<epx_row_plain>, two_rows<epx_row_sse2>},
                      worker_pair{"Scale2x", 2, two_rows<scale2x_row_plain>, two_rows<scale2x_row_sse2>},
                      worker_pair{"Scale3x", 3, three_rows<scale3x_row_plain>, three_rows<scale3x_row_sse2>},
                      worker_pair{"EPX_Plus", 2, five_rows<epx_plus_row_plain>, five_rows<epx_plus_row_sse2>},
                      worker_pair{"LQ2x", 2, two_rows<lq2x_row_plain>, two_rows<lq2x_row_sse2>},
                      worker_pair{"Phosphor3x", 3, one_row<phosphor3x_row_plain>, one_row<phosphor3x_row_sse2>}),
    [](const ::testing::TestParamInfo<worker_pair>& info) { return info.param.name; });

}  // namespace
}  // namespace mervalo::testing

#endif
