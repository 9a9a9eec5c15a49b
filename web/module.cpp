// The page's WebAssembly module: the filters linked in and the tool's own pipeline over them, so
// that the page renders exactly what `mervalo scale` writes, a range of result rows at a time, so that
// several instances share a render. One render at a time; its rows stay in the module's memory until
// the next one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "mervalo.h"
#include "png_io.h"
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

std::string size_text(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Why the page will not render this request, the way `mervalo scale` refuses it; empty when it can.
std::string refusal(const std::vector<filter_info>& chain, std::uint32_t width, std::uint32_t height,
                    const edge_policy& edges, const std::optional<frame_size>& tile) {
    const std::uint64_t max_pixels = png_limits{}.max_pixels;
    if (tile && (width % tile->width != 0 || height % tile->height != 0))
        return size_text(width, height) + " is not a whole number of " + size_text(tile->width, tile->height) +
               " tiles";
    if (std::uint64_t{width} * height > max_pixels)
        return size_text(width, height) + " is more than " + std::to_string(max_pixels) + " pixels";
    if (const std::optional<stage_result> over = first_stage_over(chain, width, height, max_pixels))
        return "stage " + std::to_string(over->stage + 1) + " of the chain (" + chain[over->stage].name +
               ") would make " + size_text(over->width, over->height) + " pixels, more than " +
               std::to_string(max_pixels);
    if (const std::uint64_t needed = peak_bytes(chain, width, height); needed > memory_budget)
        return size_text(width, height) + " through this chain needs about " + std::to_string(needed >> 20) +
               " MiB, more than the " + std::to_string(memory_budget >> 20) + " MiB the page may use";
    if (!fits_plugin_limits(chain, width, height, edges) ||
        (tile && !fits_plugin_limits(chain, tile->width, tile->height, edges)))
        return size_text(width, height) + " is too large to magnify this much";
    return {};
}

// A request as the page makes it: what -f, --edge and --tile say.
struct request {
    std::vector<filter_info> chain;
    edge_policy edges;
    std::optional<frame_size> tile;
};

// ---- Rows of a render, until the pipeline renders a range of rows itself.

// Runs all bands of a chain's stages but the last, and of the last only those whose result rows meet
// [first, end): each band writes exactly the rows the whole render writes there (band_plan).
class rows_runner final : public band_runner {
public:
    // The pixels of its surroundings the pipeline renders around an image under wrap or a colour.
    static constexpr std::uint32_t surroundings = 2;

    rows_runner(const request& asked, std::uint32_t last_height, std::uint32_t first, std::uint32_t end)
        : last_(asked.chain.back()), stages_left_(asked.chain.size()), first_(first), end_(end),
          extra_(asked.edges.kind == edge_policy::mode::clamp ? 0 : surroundings),
          region_height_(std::max<std::uint64_t>(last_height + 2 * extra_, last_.min_height)) {}

    // Many bands, so that few rows outside [first, end) are rendered.
    std::uint32_t workers() const override { return 64; }

    void run(std::uint32_t count, const task& work) override {
        const bool last_stage = --stages_left_ == 0;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::int64_t top = static_cast<std::int64_t>(region_height_ * k / count) * last_.scale;
            const std::int64_t bottom = static_cast<std::int64_t>(region_height_ * (k + 1) / count) * last_.scale;
            const std::int64_t block_top = static_cast<std::int64_t>(extra_) * last_.scale;
            if (!last_stage || (bottom - block_top > first_ && top - block_top < end_)) work(k, 0);
        }
    }

private:
    filter_info last_;
    std::size_t stages_left_;
    std::int64_t first_, end_;
    std::uint64_t extra_, region_height_;
};

// Result rows [first, end) of the request on `source`.
image rows_of(const request& asked, const image& source, std::uint32_t first, std::uint32_t end) {
    image whole;
    if (asked.tile) {
        whole = upscale_cells(linked_plugin(), asked.chain, source, asked.edges, asked.tile->width, asked.tile->height);
    } else {
        std::uint64_t last_height = source.height;
        for (std::size_t i = 0; i + 1 < asked.chain.size(); ++i) last_height *= asked.chain[i].scale;
        rows_runner bands(asked, static_cast<std::uint32_t>(last_height), first, end);
        whole = upscale_chain(linked_plugin(), asked.chain, source, asked.edges, bands);
    }
    end = std::min(end, whole.height);
    first = std::min(first, end);
    image rows{whole.width, end - first, {}, whole.has_alpha, {}};
    rows.pixels.assign(whole.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{first} * whole.width),
                       whole.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{end} * whole.width));
    return rows;
}

// ----

const scale_result* refused(std::string message) {
    result_error = std::move(message);
    result = {result_error.c_str(), 0, 0, nullptr};
    return &result;
}

// What web_plan hands back, read by the page as four 32-bit words.
struct plan_result {
    const char* error;  // null when the request can be rendered
    std::uint32_t width, height;
    std::uint32_t peak_mib;  // the most memory one render of it holds at once, rounded up
};

plan_result plan;

// The request parsed and checked as `mervalo scale` checks it; empty, with `error` set, when it is refused.
std::optional<request> parsed_request(const char* chain_text, const char* edge_text, const char* tile_text,
                                      std::uint32_t width, std::uint32_t height, std::string& error) {
    std::optional<std::vector<filter_info>> chain = parse_filter_chain(linked_plugin(), chain_text, error);
    if (!chain) return std::nullopt;
    edge_policy edges;
    if (!parse_edge_option(edge_text, edges, error)) return std::nullopt;
    std::optional<frame_size> tile;
    if (*tile_text != '\0') {
        frame_size cell;
        if (!parse_frame_size(tile_text, cell)) {
            error = "a tile size is WxH in pixels, e.g. 16x16, not '" + std::string(tile_text) + "'";
            return std::nullopt;
        }
        tile = cell;
    }
    if (width == 0 || height == 0) error = "the image is empty";
    else error = refusal(*chain, width, height, edges, tile);
    if (!error.empty()) return std::nullopt;
    return request{std::move(*chain), edges, tile};
}

}  // namespace
}  // namespace mervalo::tool

using namespace mervalo::tool;

// Memory for what the page hands over (pixels, texts); web_release gives it back.
MERVALO_PAGE_EXPORT(web_buffer) void* web_buffer(std::uint32_t bytes) { return std::malloc(bytes); }
MERVALO_PAGE_EXPORT(web_release) void web_release(void* buffer) { std::free(buffer); }

// The most pixels an image may have, in the page as in the tool.
MERVALO_PAGE_EXPORT(web_max_pixels) std::uint32_t web_max_pixels() {
    return static_cast<std::uint32_t>(png_limits{}.max_pixels);
}

// One line per filter: its name, its name as -f spells it and its scale, separated by tabs.
MERVALO_PAGE_EXPORT(web_filters) const char* web_filters() {
    static std::string lines;
    if (lines.empty())
        for (const filter_info& filter : linked_plugin().filters())
            lines += filter.name + "\t" + command_line_name(filter) + "\t" + std::to_string(filter.scale) + "\n";
    return lines.c_str();
}


// Checks `chain`, `edge` and `tile` (as web_scale_rows takes them) for a width x height image without
// rendering: the result's size and the memory a render needs, or why it is refused.
MERVALO_PAGE_EXPORT(web_plan)
const plan_result* web_plan(const char* chain_text, const char* edge_text, const char* tile_text, std::uint32_t width,
                            std::uint32_t height) {
    std::string error;
    const std::optional<request> asked = parsed_request(chain_text, edge_text, tile_text, width, height, error);
    if (!asked) {
        result_error = std::move(error);
        plan = {result_error.c_str(), 0, 0, 0};
        return &plan;
    }
    std::uint64_t scale = 1;
    for (const filter_info& filter : asked->chain) scale *= filter.scale;
    const std::uint64_t peak = peak_bytes(asked->chain, width, height);
    plan = {nullptr, static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale),
            static_cast<std::uint32_t>((peak + (1u << 20) - 1) >> 20)};
    return &plan;
}

// Renders result rows [first_row, end_row) of `rgba` (width x height pixels of R, G, B, A bytes)
// through `chain` (as -f takes it) with `edge` (as --edge takes it) and, unless `tile` is empty, cell
// by cell (as --tile WxH): exactly those rows of what `mervalo scale` writes.
MERVALO_PAGE_EXPORT(web_scale_rows)
const scale_result* web_scale_rows(const char* chain_text, const char* edge_text, const char* tile_text,
                                   const std::uint32_t* rgba, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t first_row, std::uint32_t end_row) {
    result_image = {};
    std::string error;
    const std::optional<request> asked = parsed_request(chain_text, edge_text, tile_text, width, height, error);
    if (!asked) return refused(error);
    // Alpha is always there; the pipeline tells an opaque image by its pixels, as for a PNG without alpha.
    image source{width, height, std::vector<std::uint32_t>(std::size_t{width} * height), true, {}};
    for (std::size_t i = 0; i < source.pixels.size(); ++i) source.pixels[i] = swap_red_blue(rgba[i]);
    result_image = rows_of(*asked, source, first_row, end_row);
    source = {};
    for (std::uint32_t& pixel : result_image.pixels) pixel = swap_red_blue(pixel);
    result = {nullptr, result_image.width, result_image.height,
              reinterpret_cast<const std::uint8_t*>(result_image.pixels.data())};
    return &result;
}
