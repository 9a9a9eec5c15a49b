#include "bands.h"

#include <algorithm>

#include <mervalo.h>

namespace mervalo::tool {
namespace {

// A band's output stays within this much, so that it is still in the last-level cache when the work
// after its render reads it again.
constexpr std::uint64_t band_output_bytes = std::uint64_t{16} << 20;

// Each band boundary of a filter whose edge rows stand in for missing ones renders a few rows again:
// bands this tall keep that small.
constexpr std::uint32_t min_band_rows = 16;

// With several workers, each gets this many bands at least: a worker that others slow down on its
// core leaves part of its share to the rest.
constexpr std::uint64_t bands_per_worker = 2;

std::uint32_t band_count(const filter_info& filter, std::uint32_t width, std::uint32_t height,
                         std::uint32_t workers, bool sized_for_cache) {
    const std::uint64_t output = std::uint64_t{width} * height * filter.scale * filter.scale * 4;
    const std::uint64_t for_cache = sized_for_cache ? (output + band_output_bytes - 1) / band_output_bytes : 1;
    const std::uint64_t rounds = std::max((for_cache + workers - 1) / workers, workers > 1 ? bands_per_worker : 1);
    const std::uint64_t by_height = std::max<std::uint32_t>(1, height / min_band_rows);
    return static_cast<std::uint32_t>(std::min(by_height, rounds * workers));
}

}  // namespace

row_span rows_rendered_for(const filter_info& filter, std::uint32_t height, row_span rows) {
    if (!filter.edge_rows_stand_in) return rows;
    return {rows.first > 0 ? rows.first - 1 : 0, rows.end < height ? rows.end + 1 : height};
}

band_runner& inline_bands() {
    static band_runner runner;
    return runner;
}

band_plan::band_plan(const filter_info& filter, std::uint32_t width, std::uint32_t height, std::uint32_t workers,
                     bool sized_for_cache)
    : id_(filter.id),
      width_(width),
      height_(height),
      count_(band_count(filter, width, height, std::max<std::uint32_t>(1, workers), sized_for_cache)),
      scratch_pixels_(count_ > 1 ? static_cast<std::size_t>(scratch_bytes(filter, width) / 4) : 0),
      scratch_(scratch_pixels_ * std::max<std::uint32_t>(1, workers)) {}

std::uint64_t band_plan::scratch_bytes(const filter_info& filter, std::uint64_t width) {
    // The scratch grows with the width alone.
    return std::uint64_t{mervalo_band_scratch(filter.id, 1)} * width * 4;
}

void band_plan::render(const plugin& filters, std::uint32_t k, std::uint32_t worker, std::uint32_t* dst,
                       std::int32_t dst_pitch, const std::uint32_t* src, std::int32_t src_pitch) {
    const std::uint32_t top = first(k);
    mervalo_render_band(filters.render_export(), id_, dst, dst_pitch, src, src_pitch, width_, height_, top,
                        first(k + 1) - top, scratch_.data() + worker * scratch_pixels_);
}

}  // namespace mervalo::tool
