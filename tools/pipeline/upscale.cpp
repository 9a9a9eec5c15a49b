#include "upscale.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace mervalo::tool {
namespace {

constexpr std::uint32_t colour_bits = 0x00FFFFFF;
constexpr std::uint32_t opaque = 0xFF000000;

// Under --edge wrap or a colour every filter sees what lies outside the image, not only those with a
// margin: the image is rendered with this many pixels of its surroundings on each side, and cropped.
// It covers the farthest neighbour any filter looks at.
constexpr std::uint32_t surroundings = 2;

// One channel plane of words (colour or alpha) with the policy's value outside it; each word is read
// through `word_of` (a pixel's colour bits, or its alpha as a grey).
struct plane {
    const std::vector<std::uint32_t>& words;
    std::uint32_t (*word_of)(std::uint32_t pixel);
    std::uint32_t width, height;
    edge_policy edges;
    std::uint32_t outside;  // the word outside the image under mode::colour

    // The image index that stands for index `at` along a side of `size` pixels; none for the colour.
    std::optional<std::size_t> index_of(std::int64_t at, std::int64_t size) const {
        if (at >= 0 && at < size) return static_cast<std::size_t>(at);
        switch (edges.kind) {
            case edge_policy::mode::clamp: return static_cast<std::size_t>(std::clamp<std::int64_t>(at, 0, size - 1));
            case edge_policy::mode::wrap: return static_cast<std::size_t>((at % size + size) % size);
            case edge_policy::mode::colour: break;
        }
        return std::nullopt;
    }

    // Fills `row` with the pixels of line y from column `left` on: the image's own pixels, the
    // columns beyond its sides by the policy.
    void fill_row(std::int64_t y, std::int64_t left, std::span<std::uint32_t> row) const {
        const std::optional<std::size_t> line_index = index_of(y, height);
        if (!line_index) {
            std::fill(row.begin(), row.end(), outside);
            return;
        }
        const std::uint32_t* line = words.data() + *line_index * width;
        const auto beyond = [&](std::size_t i) {
            const std::optional<std::size_t> x = index_of(left + static_cast<std::int64_t>(i), width);
            row[i] = x ? word_of(line[*x]) : outside;
        };
        const std::size_t before = static_cast<std::size_t>(std::clamp<std::int64_t>(-left, 0, std::ssize(row)));
        const std::int64_t first = left + static_cast<std::int64_t>(before);
        const std::size_t inside =
            first < width ? std::min(row.size() - before, static_cast<std::size_t>(width - first)) : 0;
        for (std::size_t i = 0; i < before; ++i) beyond(i);
        std::transform(line + first, line + first + inside, row.begin() + static_cast<std::ptrdiff_t>(before),
                       word_of);
        for (std::size_t i = before + inside; i < row.size(); ++i) beyond(i);
    }
};

std::uint32_t colour_of(std::uint32_t pixel) { return pixel & colour_bits; }
// The alpha as a grey, so that the filter smooths the outline as it smooths any edge; read back from
// the green channel.
std::uint32_t grey_of_alpha(std::uint32_t pixel) { return (pixel >> 24) * 0x010101u; }
std::uint32_t alpha_of_grey(std::uint32_t grey) { return grey >> 8 & 0xFF; }

// Whether a line of `pixels` words has a byte pitch the plug-in's signed 32-bit pitches can hold.
bool fits_pitch(std::uint64_t pixels) {
    return pixels <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) / 4;
}

std::int32_t pitch_of(std::uint64_t pixels) { return static_cast<std::int32_t>(pixels * 4); }

// The region a filter renders for an image: the image, its surroundings under wrap or a colour, and
// the extension up to the filter's minimum size.
struct rendered_region {
    std::uint64_t extra, width, height;

    rendered_region(const filter_info& filter, std::uint64_t image_width, std::uint64_t image_height,
                    const edge_policy& edges)
        : extra(edges.kind == edge_policy::mode::clamp ? 0 : surroundings),
          width(std::max<std::uint64_t>(image_width + 2 * extra, filter.min_width)),
          height(std::max<std::uint64_t>(image_height + 2 * extra, filter.min_height)) {}

    bool fits(const filter_info& filter) const {
        return fits_pitch(width + filter.margin_left + filter.margin_right) && fits_pitch(width * filter.scale) &&
               fits_pitch(height * filter.scale);
    }
};

// A plane as the filter reads it: the region from (-extra, -extra) inside the margin the filter reads,
// every word taken from the plane by the policy.
class framed_plane {
public:
    framed_plane(const filter_info& filter, const rendered_region& region, const plane& source)
        : width_(region.width + filter.margin_left + filter.margin_right),
          words_(static_cast<std::size_t>(width_ * (region.height + filter.margin_above + filter.margin_below))),
          origin_(static_cast<std::size_t>(filter.margin_above * width_ + filter.margin_left)) {
        const std::int64_t left = -static_cast<std::int64_t>(region.extra) - filter.margin_left;
        const std::int64_t top = -static_cast<std::int64_t>(region.extra) - filter.margin_above;
        for (std::size_t y = 0; y * width_ < words_.size(); ++y)
            source.fill_row(top + static_cast<std::int64_t>(y), left,
                            std::span(words_).subspan(y * width_, static_cast<std::size_t>(width_)));
    }

    const std::uint32_t* origin() const { return words_.data() + origin_; }
    std::int32_t pitch() const { return pitch_of(width_); }

private:
    std::uint64_t width_;
    std::vector<std::uint32_t> words_;
    std::size_t origin_;
};

// The destination of a region's render: the image's result itself when the region is the image,
// else a buffer of the region's size that the image's block is cut out of.
class region_output {
public:
    region_output(const filter_info& filter, const rendered_region& region, std::vector<std::uint32_t>* result)
        : width_(static_cast<std::size_t>(region.width * filter.scale)),
          skip_(static_cast<std::size_t>(region.extra * filter.scale)) {
        if (!result) own_.resize(width_ * static_cast<std::size_t>(region.height * filter.scale));
        words_ = result ? result->data() : own_.data();
    }

    std::uint32_t* data() const { return words_; }
    std::int32_t pitch() const { return pitch_of(width_); }
    // The image's block row y (of the result) within the region's output.
    const std::uint32_t* block_row(std::size_t y) const { return words_ + (skip_ + y) * width_ + skip_; }

private:
    std::size_t width_, skip_;
    std::vector<std::uint32_t> own_;
    std::uint32_t* words_;
};

// The colours the filter sees: alpha bits cleared (filters compare whole words), and every fully
// transparent pixel given the colour of the nearest visible one, so that blends along an outline mix
// real colours and never the arbitrary colour stored under transparency.
std::vector<std::uint32_t> filled_colours(const image& source) {
    std::vector<std::uint32_t> colours(source.pixels.size());
    std::vector<std::size_t> frontier;
    std::vector<bool> known(source.pixels.size());
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
        colours[i] = source.pixels[i] & colour_bits;
        if (source.pixels[i] >> 24 != 0) {
            known[i] = true;
            frontier.push_back(i);
        }
    }
    if (frontier.empty()) return colours;
    const std::size_t width = source.width, height = source.height;
    // Breadth-first from every visible pixel at once: each transparent pixel takes the colour of the
    // first front that reaches it.
    for (std::size_t next = 0; next < frontier.size(); ++next) {
        const std::size_t at = frontier[next];
        const std::size_t x = at % width, y = at / width;
        const auto spread = [&](std::size_t to) {
            if (known[to]) return;
            known[to] = true;
            colours[to] = colours[at];
            frontier.push_back(to);
        };
        if (x > 0) spread(at - 1);
        if (x + 1 < width) spread(at + 1);
        if (y > 0) spread(at - width);
        if (y + 1 < height) spread(at + width);
    }
    return colours;
}

bool is_opaque(const image& source) {
    return !source.has_alpha ||
           std::all_of(source.pixels.begin(), source.pixels.end(), [](std::uint32_t p) { return p >> 24 == 0xFF; });
}

// The colours the filter sees, framed: an opaque image's own colour bits, else the filled colours.
framed_plane framed_colours(const filter_info& filter, const rendered_region& region, const image& source,
                            const edge_policy& edges, bool opaque_only) {
    const std::uint32_t outside = edges.colour & colour_bits;
    if (opaque_only)
        return framed_plane(filter, region, plane{source.pixels, colour_of, source.width, source.height, edges, outside});
    const std::vector<std::uint32_t> colours = filled_colours(source);
    return framed_plane(filter, region, plane{colours, colour_of, source.width, source.height, edges, outside});
}

}  // namespace

image upscale(const plugin& filters, const filter_info& filter, const image& source, const edge_policy& edges,
              band_runner& bands) {
    image result;
    result.has_alpha = source.has_alpha;
    result.palette = source.palette;
    if (source.width == 0 || source.height == 0) return result;
    result.width = source.width * filter.scale;
    result.height = source.height * filter.scale;
    result.pixels.resize(std::size_t{result.width} * result.height);

    const rendered_region region(filter, source.width, source.height, edges);
    const bool opaque_only = is_opaque(source);
    const bool alpha_rendered = !opaque_only && !filter.alpha_by_block;
    const bool whole = region.width == source.width && region.height == source.height;
    const framed_plane colours = framed_colours(filter, region, source, edges, opaque_only);
    // Outside the image the alpha is opaque.
    const std::optional<framed_plane> greys =
        alpha_rendered ? std::optional<framed_plane>(std::in_place, filter, region,
                                                     plane{source.pixels, grey_of_alpha, source.width, source.height,
                                                           edges, colour_bits})
                       : std::nullopt;
    const region_output colour_output(filter, region, whole ? &result.pixels : nullptr);
    const std::optional<region_output> alpha_output =
        alpha_rendered ? std::optional<region_output>(std::in_place, filter, region, nullptr) : std::nullopt;

    const std::uint32_t scale = filter.scale;
    const std::size_t block_top = static_cast<std::size_t>(region.extra) * scale;
    const std::size_t block_end = block_top + std::size_t{result.height};
    band_plan plan(filter, static_cast<std::uint32_t>(region.width), static_cast<std::uint32_t>(region.height),
                   bands.workers(), true);
    // Each band's rows of the result are made while they are in cache: the colours cut out of the
    // region, their alpha set.
    bands.run(plan.count(), [&](std::uint32_t k, std::uint32_t worker) {
        plan.render(filters, k, worker, colour_output.data(), colour_output.pitch(), colours.origin(),
                    colours.pitch());
        if (alpha_output)
            plan.render(filters, k, worker, alpha_output->data(), alpha_output->pitch(), greys->origin(),
                        greys->pitch());
        const std::size_t top = std::max(block_top, std::size_t{plan.first(k)} * scale);
        const std::size_t end = std::min(block_end, std::size_t{plan.first(k + 1)} * scale);
        const std::size_t width = result.width;  // a local: the stores below cannot change it
        for (std::size_t y = top - block_top; y + block_top < end; ++y) {
            std::uint32_t* row = result.pixels.data() + y * width;
            const std::uint32_t* rendered = colour_output.block_row(y);
            if (opaque_only) {
                for (std::size_t x = 0; x < width; ++x) row[x] = (rendered[x] & colour_bits) | opaque;
            } else if (alpha_output) {
                const std::uint32_t* alphas = alpha_output->block_row(y);
                for (std::size_t x = 0; x < width; ++x)
                    row[x] = (rendered[x] & colour_bits) | alpha_of_grey(alphas[x]) << 24;
            } else {
                // A filter that paints a pattern into every block would stripe the alpha: each block
                // takes its source pixel's.
                const std::uint32_t* line = source.pixels.data() + (y / scale) * source.width;
                for (std::size_t x = 0; x < width; ++x)
                    row[x] = (rendered[x] & colour_bits) | (line[x / scale] & opaque);
            }
        }
    });
    return result;
}

bool fits_plugin_limits(std::span<const filter_info> chain, std::uint64_t width, std::uint64_t height,
                        const edge_policy& edges) {
    for (const filter_info& filter : chain) {
        if (!rendered_region(filter, width, height, edges).fits(filter)) return false;
        width *= filter.scale;
        height *= filter.scale;
    }
    return true;
}

std::optional<stage_result> first_stage_over(std::span<const filter_info> chain, std::uint64_t width,
                                             std::uint64_t height, std::uint64_t max_pixels) {
    for (std::size_t stage = 0; stage + 1 < chain.size(); ++stage) {
        width *= chain[stage].scale;
        height *= chain[stage].scale;
        if (width * height > max_pixels) return stage_result{stage, width, height};
    }
    return std::nullopt;
}

std::uint64_t peak_bytes(std::span<const filter_info> chain, std::uint64_t width, std::uint64_t height,
                         std::uint32_t workers) {
    // Decoding holds the image; a stage its source, the colours and alpha the filter sees with their
    // margins (four planes of the source's size), the rendered colours and alpha and the result (three
    // of the result's size) and each worker's band scratch; encoding the result, its samples and the PNG.
    std::uint64_t pixels = width * height, peak = 4 * pixels;
    for (const filter_info& filter : chain) {
        const std::uint64_t result = pixels * filter.scale * filter.scale;
        const std::uint64_t scratch = workers * band_plan::scratch_bytes(filter, width + 2 * surroundings);
        peak = std::max(peak, 4 * (4 * pixels + 3 * result) + scratch);
        pixels = result;
        width *= filter.scale;
    }
    return std::max(peak, 4 * 3 * pixels);
}

image upscale_chain(const plugin& filters, std::span<const filter_info> chain, const image& source,
                    const edge_policy& edges, band_runner& bands) {
    if (chain.empty()) return source;
    image result = upscale(filters, chain.front(), source, edges, bands);
    for (const filter_info& filter : chain.subspan(1)) result = upscale(filters, filter, result, edges, bands);
    return result;
}

image upscale_cells(const plugin& filters, std::span<const filter_info> chain, const image& source,
                    const edge_policy& edges, std::uint32_t cell_width, std::uint32_t cell_height,
                    band_runner& bands) {
    std::uint64_t scale = 1;
    for (const filter_info& filter : chain) scale *= filter.scale;
    image result;
    result.width = static_cast<std::uint32_t>(source.width * scale);
    result.height = static_cast<std::uint32_t>(source.height * scale);
    result.has_alpha = source.has_alpha;
    result.palette = source.palette;
    result.pixels.resize(std::size_t{result.width} * result.height);
    image cell{cell_width, cell_height, std::vector<std::uint32_t>(std::size_t{cell_width} * cell_height),
               source.has_alpha, source.palette};
    const std::size_t block_width = cell_width * scale, block_height = cell_height * scale;
    for (std::uint32_t top = 0; top < source.height; top += cell_height)
        for (std::uint32_t left = 0; left < source.width; left += cell_width) {
            for (std::uint32_t y = 0; y < cell_height; ++y)
                std::copy_n(source.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{top + y} * source.width + left),
                            cell_width, cell.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * cell_width));
            const image block = upscale_chain(filters, chain, cell, edges, bands);
            for (std::size_t y = 0; y < block_height; ++y)
                std::copy_n(block.pixels.begin() + static_cast<std::ptrdiff_t>(y * block_width), block_width,
                            result.pixels.begin() +
                                static_cast<std::ptrdiff_t>((top * scale + y) * result.width + left * scale));
        }
    return result;
}

}  // namespace mervalo::tool
