// The page's WebAssembly module: the filters linked in and the tool's own pipeline over them, so
// that the page renders exactly what `mervalo scale` writes. One render at a time; its result stays
// in the module's memory until the next one.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "mervalo.h"
#include "request.h"
#include "upscale.h"

#define MERVALO_PAGE_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace mervalo::tool {
namespace {

// The most memory one render may hold at once (by peak_bytes, an estimate from above), leaving room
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

// What web_scale hands back, read by the page as four 32-bit words.
struct scale_result {
    const char* error;  // null when the image was rendered
    std::uint32_t width, height;
    const std::uint8_t* rgba;  // width x height pixels of R, G, B, A bytes
};

std::string result_error;
image result_image;
scale_result result;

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

// One line per filter: its name, its name as -f spells it and its scale, separated by tabs.
MERVALO_PAGE_EXPORT(web_filters) const char* web_filters() {
    static std::string lines;
    if (lines.empty())
        for (const filter_info& filter : linked_plugin().filters())
            lines += filter.name + "\t" + command_line_name(filter) + "\t" + std::to_string(filter.scale) + "\n";
    return lines.c_str();
}

// Renders `rgba` (width x height pixels of R, G, B, A bytes) through `chain` (as -f takes it) with
// `edge` (as --edge takes it) and, unless `tile` is empty, cell by cell (as --tile WxH).
MERVALO_PAGE_EXPORT(web_scale)
const scale_result* web_scale(const char* chain_text, const char* edge_text, const char* tile_text,
                              const std::uint32_t* rgba, std::uint32_t width, std::uint32_t height) {
    result_image = {};
    std::string error;
    const std::optional<std::vector<filter_info>> chain = parse_filter_chain(linked_plugin(), chain_text, error);
    if (!chain) return refused(error);
    edge_policy edges;
    if (const std::optional<edge_policy> parsed = parse_edge_policy(edge_text)) edges = *parsed;
    else return refused("the edge is clamp, wrap or a colour '#RRGGBB', not '" + std::string(edge_text) + "'");
    std::optional<frame_size> tile;
    if (*tile_text != '\0') {
        frame_size cell;
        if (!parse_frame_size(tile_text, cell))
            return refused("a tile size is WxH in pixels, e.g. 16x16, not '" + std::string(tile_text) + "'");
        tile = cell;
    }
    if (width == 0 || height == 0) return refused("the image is empty");
    const request work{*chain, edges, tile, default_max_pixels, memory_budget};
    if (const std::optional<refusal> why = check(work, width, height, 1)) return refused(why->message);

    // Alpha is always there; the pipeline tells an opaque image by its pixels, as for a PNG without alpha.
    image source{width, height, std::vector<std::uint32_t>(std::size_t{width} * height), true, {}};
    for (std::size_t i = 0; i < source.pixels.size(); ++i) source.pixels[i] = swap_red_blue(rgba[i]);
    result_image = tile ? upscale_cells(linked_plugin(), *chain, source, edges, tile->width, tile->height)
                        : upscale_chain(linked_plugin(), *chain, source, edges);
    source = {};
    for (std::uint32_t& pixel : result_image.pixels) pixel = swap_red_blue(pixel);
    result = {nullptr, result_image.width, result_image.height,
              reinterpret_cast<const std::uint8_t*>(result_image.pixels.data())};
    return &result;
}
