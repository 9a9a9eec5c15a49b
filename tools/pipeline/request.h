// What a host asks of the pipeline for one image: the chain of filters, what lies beyond the image's
// edges, an optional grid of cells, and the limits the work must keep; with the one check of all of
// it and the readers of its values as the tool's options and the page spell them.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"
#include "plugin.h"

namespace mervalo::tool {

// What lies outside the image: its edge pixels repeated (clamp), the opposite edge (wrap), or an
// opaque colour 0xRRGGBB.
struct edge_policy {
    enum class mode { clamp, wrap, colour } kind = mode::clamp;
    std::uint32_t colour = 0;
};

// A width and a height in pixels: of a frame, or of the cells of a sheet.
struct frame_size {
    std::uint32_t width = 0, height = 0;
};

// Where the cells of a sheet lie: the first at (left, top) of the source, the next gap_x pixels to the
// right of it and gap_y pixels below.
struct grid_spacing {
    std::uint32_t left = 0, top = 0, gap_x = 0, gap_y = 0;
};

// A rectangle of an image.
struct pixel_region {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
};

// Which palette the result is stored in: the source's when every pixel is one of its entries (fit),
// or every pixel mapped to its nearest entry of the source's palette (nearest_source).
enum class palette_mapping { fit, nearest_source };

struct request {
    std::vector<filter_info> chain = {};            // applied in turn: hq2x,hq2x magnifies 4x
    edge_policy edges = {};
    std::optional<frame_size> tile = {};            // each cell rendered as an image of its own
    std::uint64_t max_pixels = default_max_pixels;  // of the input and of every image between filters
    std::uint64_t memory = std::numeric_limits<std::uint64_t>::max();  // bytes the work may hold at once
    grid_spacing tile_spacing = {};                 // where the cells of `tile` lie
    std::optional<pixel_region> crop = {};          // render only this region; the grid stays placed on the source
    palette_mapping palette = palette_mapping::fit;

    // The chain's magnification: 4 for hq2x,hq2x.
    std::uint64_t scale() const;
};

// Why an image cannot be done under a request, as one line (without the option that would change
// it, which a host names in its own terms): outside_image is a crop or a grid that misses the image.
struct refusal {
    enum class reason { outside_image, over_pixel_limit, too_large, over_memory } why;
    std::string message;
};

// The most memory, in bytes, that doing a `width` x `height` image under `work` on `workers` band
// workers holds at once: an estimate from above of every buffer at its largest (the input image,
// the images between the filters, each worker's rows in flight and the encoded result), which the
// memory budget counts.
std::uint64_t needed_bytes(const request& work, std::uint64_t width, std::uint64_t height, std::uint32_t workers);

// The one check of a request for a `width` x `height` image, before anything is allocated for it:
// the crop within the image, a cell of the grid within the crop (or the image), every image within
// the pixel limit and the plug-in's 32-bit sizes and pitches, and `held` bytes (the file being
// read) with needed_bytes() within the memory. None when it can be done.
std::optional<refusal> check(const request& work, std::uint64_t width, std::uint64_t height, std::uint32_t workers,
                             std::uint64_t held = 0);

// "hq2x,hq2x": the filters in order, or nullopt with `error` naming the first unknown one (with
// the nearest name, or the chain a scale such as "hq4x" stands for).
std::optional<std::vector<filter_info>> parse_filter_chain(const plugin& filters, std::string_view text,
                                                           std::string& error);

// "clamp", "wrap" (in any case) or "#RRGGBB".
std::optional<edge_policy> parse_edge_policy(std::string_view text);

// "WxH" (decimal, both from 1 to 4294967295).
bool parse_frame_size(std::string_view text, frame_size& size);

// A positive decimal number of at most `max_digits` digits (at most 19, so that it fits).
bool parse_count(std::string_view text, std::size_t max_digits, std::uint64_t& value);

// "HQ2x,HQ2x (4x)".
std::string chain_name(std::span<const filter_info> chain);

// "1.2 GiB", "340 MiB", "512 KiB", "100 bytes".
std::string format_bytes(std::uint64_t bytes);

}  // namespace mervalo::tool
