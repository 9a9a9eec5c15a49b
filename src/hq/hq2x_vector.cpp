// The vector rows and frames of HQ2x and HQ2xS, written once over `vec`.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "hq/block_writer.h"
#include "hq/hq_filters.h"
#include "hq/hq2x_rules.h"
#include "hq/patterns.h"
#include "hq/rows.h"
#include "hq/span_2x.h"
#include "hq/weights.h"
#include "pixel/frame_walk.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN

namespace {

using namespace ::mervalo::hq;

// HQ2x: the columns beside the ends are clamped by the plain block, and so
// is the one before the last, whose weighted block would read two columns
// further; the columns between read their neighbours directly.
constexpr std::ptrdiff_t hq2x_first = 1;
constexpr std::ptrdiff_t hq2x_end(std::ptrdiff_t last) { return last - 1; }

// Columns 0 to before - 1, before at most the last.
void hq2x_left(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t before = hq2x_first) {
    plain_block<delta_classes, hq2x_rules>(out, in, 0, 0, 1);
    for (std::ptrdiff_t x = 1; x < before; ++x) plain_block<delta_classes, hq2x_rules>(out, in, x, x - 1, x + 1);
}
void hq2x_right(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t from, std::ptrdiff_t last) {
    for (std::ptrdiff_t x = from; x <= last; ++x)
        plain_block<delta_classes, hq2x_rules>(out, in, x, x - 1, std::min(x + 1, last));
}

// HQ2xS: the weighted block reads two columns to the right of its pixel, so
// the last column takes the plain block.
constexpr std::ptrdiff_t hq2xs_first = 0;
constexpr std::ptrdiff_t hq2xs_end(std::ptrdiff_t last) { return last; }

void hq2xs_right(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t from, std::ptrdiff_t last) {
    for (std::ptrdiff_t x = from; x <= last; ++x)
        plain_block<brightness_classes, hq2xs_rules>(out, in, x, x - 1, x + 1);
}

}  // namespace

void hq2x_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    const std::ptrdiff_t last = width - 1;
    if (last < 3) return hq2x_row_plain(out, in, width);
    hq2x_left(out, in);
    hq2x_right(out, in, hq::write_span<hq2x_rules, hq::delta_rows>(out, in, hq2x_first, hq2x_end(last)), last);
}

// A large output is streamed from the first column whose blocks start cache
// lines.
void hq2x_frame(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width, std::uint32_t height) {
    render_streaming_where_large<2>(width, height, false, true, [&](bool streams) {
        const std::ptrdiff_t last = std::ptrdiff_t(width) - 1;
        const std::ptrdiff_t aligned = streams ? streaming_frame_column<2>(layout, dst, hq2x_first) : -1;
        const std::ptrdiff_t first = aligned >= 0 ? aligned : hq2x_first;
        const std::ptrdiff_t end = hq::strips_end(first, hq2x_end(last));
        if (last < 3 || end <= first) return walk_frame<2, hq2x_source_rows>(hq2x_row, layout, src, dst, width, height);
        hq::write_frame_in_strips<2, hq2x_source_rows, hq2x_rules, hq::delta_rows>(
            layout, src, dst, height, first, end, aligned >= 0,
            [&](pixel* const out[3], const pixel* const in[5], bool left, bool right) {
                if (left) hq2x_left(out, in, first);
                if (right) hq2x_right(out, in, end, last);
            });
    });
}

void hq2xs_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    if (width <= 0) return;
    const std::ptrdiff_t last = width - 1;
    hq2xs_right(out, in, hq::write_span<hq2xs_rules, hq::brightness_rows>(out, in, hq2xs_first, hq2xs_end(last)),
                last);
}

void hq2xs_frame(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                 std::uint32_t height) {
    render_streaming_where_large<2>(width, height, false, true, [&](bool streams) {
        const std::ptrdiff_t last = std::ptrdiff_t(width) - 1;
        const std::ptrdiff_t aligned = streams ? streaming_frame_column<2>(layout, dst, hq2xs_first) : -1;
        const std::ptrdiff_t first = aligned >= 0 ? aligned : hq2xs_first;
        const std::ptrdiff_t end = hq::strips_end(first, hq2xs_end(last));
        if (end <= first) return walk_frame<2, hq2xs_source_rows>(hq2xs_row, layout, src, dst, width, height);
        hq::write_frame_in_strips<2, hq2xs_source_rows, hq2xs_rules, hq::brightness_rows>(
            layout, src, dst, height, first, end, aligned >= 0,
            [&](pixel* const out[3], const pixel* const in[5], bool left, bool right) {
                // The columns before the strips as a span of their own, which
                // costs less than their plain blocks.
                if (left)
                    hq2xs_right(out, in, hq::write_span<hq2xs_rules, hq::brightness_rows>(out, in, 0, first),
                                first - 1);
                if (right) hq2xs_right(out, in, end, last);
            });
    });
}

MERVALO_VECTOR_END
