// The pipeline between a decoded image and the plug-in: margins, minimum sizes, transparency.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bands.h"
#include "image.h"
#include "plugin.h"
#include "request.h"

namespace mervalo::tool {

// Whether rendering a `width` x `height` image through `chain` keeps every stage within the plug-in's
// 32-bit sizes and pitches. The functions below require it (for a sheet, of a cell and of the sheet).
bool fits_plugin_limits(std::span<const filter_info> chain, std::uint64_t width, std::uint64_t height,
                        const edge_policy& edges);

// Renders `source` with one filter: builds the margin the filter reads by the policy, extends an image
// below the filter's minimum size by its edge pixels and crops the result, handles transparency.
// The render runs in bands on the workers of `bands`, with the same result on any number of them.
// Throws std::bad_alloc when memory runs out.
image upscale(const plugin& filters, const filter_info& filter, const image& source, const edge_policy& edges,
              band_runner& bands = inline_bands());

// A stage of a chain (0 for the first filter) and the size of its result.
struct stage_result {
    std::size_t stage;
    std::uint64_t width, height;
};

// The first stage of `chain` whose result, the source of the next stage, has more than `max_pixels`
// pixels for a `width` x `height` input; none when every intermediate image is within the limit.
std::optional<stage_result> first_stage_over(std::span<const filter_info> chain, std::uint64_t width,
                                             std::uint64_t height, std::uint64_t max_pixels);

// The most memory, in bytes, that rendering a `width` x `height` image through `chain` on `workers`
// band workers and encoding the result holds at once: an estimate from above (every buffer at its
// largest, transparency included), which the memory budget counts.
std::uint64_t peak_bytes(std::span<const filter_info> chain, std::uint64_t width, std::uint64_t height,
                         std::uint32_t workers = 1);

// Applies filters in turn (hq2x,hq2x is 4x).
image upscale_chain(const plugin& filters, std::span<const filter_info> chain, const image& source,
                    const edge_policy& edges, band_runner& bands = inline_bands());

// Applies the chain to every cell_width x cell_height cell of `source` (a sprite sheet, a tileset) as
// to an image of its own, its own edges by `edges`, and puts each result in its cell's place. The
// source is a whole number of cells.
image upscale_cells(const plugin& filters, std::span<const filter_info> chain, const image& source,
                    const edge_policy& edges, std::uint32_t cell_width, std::uint32_t cell_height,
                    band_runner& bands = inline_bands());

}  // namespace mervalo::tool
