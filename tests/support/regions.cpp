/*
 * Turns a filter's registry margins into row spans, ordered from the top margin row to the bottom
 * one, for the guarded images to open.
 */
#include "support/regions.h"

#include <algorithm>

namespace mervalo::testing {

std::vector<row_span> source_reads(const filter_entry& filter, std::ptrdiff_t width, std::ptrdiff_t height) {
    std::vector<row_span> spans;
    if (filter.render == nullptr || width == 0 || height == 0) return spans;
    const margin_read& m = filter.margin;
    const std::ptrdiff_t left = m.left, right = m.right, above = m.above, below = m.below;
    for (std::ptrdiff_t y = -above; y < height + below; ++y) {
        // Distance from the image in rows: for height 3, row -2 gives 2, row 3 gives 1 and the
        // image's own rows give 0. A cross loses that many columns per side, and the max below
        // keeps it from cutting into the image.
        const std::ptrdiff_t out = y < 0 ? -y : y >= height ? y - height + 1 : 0;
        const std::ptrdiff_t narrowing = m.shape & MERVALO_MARGIN_CROSS ? out : 0;
        spans.push_back({y, -std::max<std::ptrdiff_t>(left - narrowing, 0),
                         width + std::max<std::ptrdiff_t>(right - narrowing, 0)});
    }
    // The outermost corners lie at the ends of the first and the last row.
    row_span& top = spans.front();
    // The early return guarantees at least one span. Without margin rows these are image rows, and
    // for a single row both names refer to the same span.
    row_span& bottom = spans.back();
    if (m.shape & MERVALO_MARGIN_NO_TOP_LEFT) top.first += 1;
    if (m.shape & MERVALO_MARGIN_NO_TOP_RIGHT) top.end -= 1;
    if (m.shape & MERVALO_MARGIN_NO_BOTTOM_LEFT) bottom.first += 1;
    if (m.shape & MERVALO_MARGIN_NO_BOTTOM_RIGHT) bottom.end -= 1;
    return spans;
}

}  // namespace mervalo::testing
