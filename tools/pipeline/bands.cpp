#include "bands.h"

#include <algorithm>

namespace mervalo::tool {
namespace {

// A band's result stays within about this much: in a core's share of the last-level cache.
constexpr std::uint64_t band_output_bytes = std::uint64_t{2} << 20;

// A band of a filter whose edge rows stand in for missing ones renders a row on either side again.
constexpr std::uint32_t min_band_rows = 32;

}  // namespace

row_span rows_rendered_for(const filter_info& filter, std::uint32_t height, row_span rows) {
    if (!filter.edge_rows_stand_in) return rows;
    return {rows.first > 0 ? rows.first - 1 : 0, rows.end < height ? rows.end + 1 : height};
}

band_runner& inline_bands() {
    static band_runner runner;
    return runner;
}

std::uint32_t band_rows(const filter_info& filter, std::uint64_t width, std::uint32_t height) {
    const std::uint64_t row_bytes = std::max<std::uint64_t>(1, width * filter.scale * filter.scale * 4);
    const std::uint64_t rows = std::max<std::uint64_t>(min_band_rows, band_output_bytes / row_bytes);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rows, 1, std::max<std::uint32_t>(1, height)));
}

}  // namespace mervalo::tool
