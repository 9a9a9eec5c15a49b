// The page's WebAssembly module: the filters linked in and the tool's own pipeline over them, so
// that the page renders exactly what `mervalo scale` writes, a range of result rows at a time, so that
// several instances share a render. An instance holds one source image, which the page hands over
// once for all the renders of it; one render at a time, its rows kept in the module's memory until
// the next one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "grid.h"
#include "mervalo.h"
#include "request.h"
#include "upscale.h"

#define MERVALO_PAGE_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace mervalo::tool {
namespace {

// The most memory one render may hold at once (by needed_bytes, an estimate from above), leaving room
// in the 4 GiB a wasm32 memory can reach for the image the page hands over and the one it takes back.
constexpr std::uint64_t memory_budget = std::uint64_t{2} << 30;

const plugin& linked_plugin() {
    static const plugin filters = [] {
        std::string error;
        return *plugin::from_exports({mervalo_supported, mervalo_name, mervalo_size, mervalo_render},
                                     "linked into the page", error);
    }();
    return filters;
}

// What web_scale_rows hands back, read by the page as four 32-bit words.
struct scale_result {
    const char* error;  // null when the rows were rendered
    std::uint32_t width, height;
    const std::uint8_t* rgba;  // width x height pixels of R, G, B, A bytes
};

std::string result_error;
std::vector<std::uint32_t> result_rows;
scale_result result;
image held_source;

// ImageData's bytes R, G, B, A and the pipeline's words 0xAARRGGBB into each other: read as a
// little-endian word the bytes are 0xAABBGGRR, so red and blue trade places either way.
std::uint32_t swap_red_blue(std::uint32_t word) {
    return (word & 0xFF00FF00u) | (word >> 16 & 0xFFu) | (word & 0xFFu) << 16;
}

const scale_result* refused(std::string message) {
    result_error = std::move(message);
    result = {result_error.c_str(), 0, 0, nullptr};
    return &result;
}

// What web_plan hands back, read by the page as 32-bit words: the render's size and memory, and the
// grid and region as parsed, which the page draws over the source.
struct plan_result {
    const char* error;  // null when the request can be rendered
    std::uint32_t width, height;
    std::uint32_t peak_mib;  // the most memory one render of it holds at once, rounded up
    std::uint32_t tiled;     // 1 when there is a grid: its cell and spacing follow
    frame_size cell;
    grid_spacing spacing;
    std::uint32_t cropped;   // 1 when there is a region: it follows
    pixel_region crop;
};

plan_result plan;

// The texts of a request as the tool's options spell them: -f, --edge, and --tile, --tile-gap and
// --crop ('' when not given). --tile auto is found first, by web_find_grid.
struct request_texts {
    const char *chain, *edge, *tile, *gap, *crop;
};

std::optional<std::string> given(const char* text) {
    return *text == '\0' ? std::nullopt : std::optional<std::string>(text);
}

// The request parsed and checked as `mervalo scale` checks it; empty, with `error` set, when it is refused.
std::optional<request> parsed_request(const request_texts& texts, std::uint32_t width, std::uint32_t height,
                                      std::string& error) {
    request work{.max_pixels = default_max_pixels, .memory = memory_budget};
    std::optional<std::vector<filter_info>> chain = parse_filter_chain(linked_plugin(), texts.chain, error);
    if (!chain) return std::nullopt;
    work.chain = std::move(*chain);
    if (const std::optional<edge_policy> edges = parse_edge_policy(texts.edge)) {
        work.edges = *edges;
    } else {
        error = "edge expects clamp, wrap or a colour '#RRGGBB', got '" + std::string(texts.edge) + "'";
        return std::nullopt;
    }
    const std::optional<std::string> tile = given(texts.tile), gap = given(texts.gap), crop = given(texts.crop);
    bool find = false;
    if (!parse_grid_options(tile ? &*tile : nullptr, gap ? &*gap : nullptr, work, find, error)) return std::nullopt;
    if (find) {
        error = "--tile auto is found from the image before it is rendered";
        return std::nullopt;
    }
    if (crop && !parse_crop_option(*crop, work, error)) return std::nullopt;
    if (width == 0 || height == 0) {
        error = "the image is empty";
        return std::nullopt;
    }
    if (const std::optional<refusal> why = check(work, width, height, 1)) {
        error = why->message;
        return std::nullopt;
    }
    return work;
}

// What web_find_grid hands back, read by the page as four 32-bit words.
struct grid_result {
    const char* message;  // "found the grid ..." or why none was found
    const char* tile;     // null when none was found
    const char* gap;
    std::uint32_t found;
};

grid_result grid;
std::string grid_message, grid_tile, grid_gap;

}  // namespace
}  // namespace mervalo::tool

using namespace mervalo::tool;

// Memory for what the page hands over (pixels, texts); web_release gives it back.
MERVALO_PAGE_EXPORT(web_buffer) void* web_buffer(std::uint32_t bytes) { return std::malloc(bytes); }
MERVALO_PAGE_EXPORT(web_release) void web_release(void* buffer) { std::free(buffer); }

// The most pixels an image may have, in the page as in the tool.
MERVALO_PAGE_EXPORT(web_max_pixels) std::uint32_t web_max_pixels() {
    return static_cast<std::uint32_t>(default_max_pixels);
}

// One line per filter: its name, its name as -f spells it, its scale and its number, separated by tabs.
MERVALO_PAGE_EXPORT(web_filters) const char* web_filters() {
    static std::string lines;
    if (lines.empty())
        for (const filter_info& filter : linked_plugin().filters())
            lines += filter.name + "\t" + command_line_name(filter) + "\t" + std::to_string(filter.scale) + "\t" +
                     std::to_string(filter.id) + "\n";
    return lines.c_str();
}

// Checks the request's texts (as web_scale_rows takes them) for a width x height image without
// rendering: the result's size and the memory one instance's render of some of its rows needs, or
// why it is refused.
MERVALO_PAGE_EXPORT(web_plan)
const plan_result* web_plan(const char* chain_text, const char* edge_text, const char* tile_text, const char* gap_text,
                            const char* crop_text, std::uint32_t width, std::uint32_t height) {
    std::string error;
    const std::optional<request> work =
        parsed_request({chain_text, edge_text, tile_text, gap_text, crop_text}, width, height, error);
    if (!work) {
        result_error = std::move(error);
        plan = {result_error.c_str(), 0, 0, 0, 0, {}, {}, 0, {}};
        return &plan;
    }
    const std::uint64_t scale = work->scale(), peak = needed_bytes(*work, width, height, 1);
    const std::uint64_t shown_width = work->crop ? work->crop->width : width;
    const std::uint64_t shown_height = work->crop ? work->crop->height : height;
    plan = {nullptr,
            static_cast<std::uint32_t>(shown_width * scale),
            static_cast<std::uint32_t>(shown_height * scale),
            static_cast<std::uint32_t>((peak + (1u << 20) - 1) >> 20),
            work->tile.has_value(),
            work->tile.value_or(frame_size{}),
            work->tile_spacing,
            work->crop.has_value(),
            work->crop.value_or(pixel_region{})};
    return &plan;
}

// Room for the source image of the renders that follow: width x height pixels of R, G, B, A bytes
// that the page writes there before it calls web_source_written. Traps when memory runs out.
MERVALO_PAGE_EXPORT(web_source) std::uint32_t* web_source(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t>().swap(result_rows);
    held_source = {};
    // Alpha is always there; the pipeline tells an opaque image by its pixels, as for a PNG without alpha.
    held_source = {width, height, std::vector<std::uint32_t>(std::size_t{width} * height), true, {}};
    return held_source.pixels.data();
}

MERVALO_PAGE_EXPORT(web_source_written) void web_source_written() {
    for (std::uint32_t& pixel : held_source.pixels) pixel = swap_red_blue(pixel);
}

// The grid of the held source as --tile auto finds it, spelt as --tile and --tile-gap take it.
MERVALO_PAGE_EXPORT(web_find_grid) const grid_result* web_find_grid() {
    request work;
    const bool found = apply_found_grid(held_source, work, grid_message);
    grid_tile = found ? tile_text(*work.tile, work.tile_spacing) : std::string();
    grid_gap = found ? gap_text(work.tile_spacing) : std::string();
    grid = {grid_message.c_str(), found ? grid_tile.c_str() : nullptr, grid_gap.c_str(), found};
    return &grid;
}

// Renders result rows [first_row, end_row) of the source through `chain` (as -f takes it) with
// `edge` (as --edge takes it), cell by cell unless `tile` is empty (as --tile and --tile-gap take
// them) and of the region `crop` unless it is empty: exactly those rows of what `mervalo scale` (or
// `mervalo compare --crop`) makes.
MERVALO_PAGE_EXPORT(web_scale_rows)
const scale_result* web_scale_rows(const char* chain_text, const char* edge_text, const char* tile_text,
                                   const char* gap_text, const char* crop_text, std::uint32_t first_row,
                                   std::uint32_t end_row) {
    std::vector<std::uint32_t>().swap(result_rows);
    std::string error;
    const image& source = held_source;
    const std::optional<request> work = parsed_request({chain_text, edge_text, tile_text, gap_text, crop_text},
                                                       source.width, source.height, error);
    if (!work) return refused(error);
    const request_render render(linked_plugin(), *work, source, inline_bands());
    end_row = std::min(end_row, render.height());
    first_row = std::min(first_row, end_row);
    result_rows.resize(std::size_t{end_row - first_row} * render.width());
    render_scratch scratch;
    render.render_rows(first_row, end_row, result_rows.data(), render.width(), scratch);
    for (std::uint32_t& pixel : result_rows) pixel = swap_red_blue(pixel);
    result = {nullptr, render.width(), end_row - first_row, reinterpret_cast<const std::uint8_t*>(result_rows.data())};
    return &result;
}
