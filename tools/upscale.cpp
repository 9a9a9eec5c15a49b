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

// One channel plane of words (colour or alpha) with the policy's value outside it.
struct plane {
    const std::vector<std::uint32_t>& words;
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

    // Fills `row` with the pixels of line y from column `left` on: the image's own pixels copied, the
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
            row[i] = x ? line[*x] : outside;
        };
        const std::size_t before = static_cast<std::size_t>(std::clamp<std::int64_t>(-left, 0, std::ssize(row)));
        const std::int64_t first = left + static_cast<std::int64_t>(before);
        const std::size_t inside =
            first < width ? std::min(row.size() - before, static_cast<std::size_t>(width - first)) : 0;
        for (std::size_t i = 0; i < before; ++i) beyond(i);
        std::copy_n(line + first, inside, row.begin() + static_cast<std::ptrdiff_t>(before));
        for (std::size_t i = before + inside; i < row.size(); ++i) beyond(i);
    }
};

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

// Renders a plane: the filter sees the region from (-extra, -extra) of width x height (the image, its
// surroundings, and the extension up to the minimum size), inside the margin it reads; the block of
// the image itself is cut out of the result.
std::vector<std::uint32_t> render_plane(const plugin& filters, const filter_info& filter, const plane& source) {
    const rendered_region region(filter, source.width, source.height, source.edges);
    const auto extra = static_cast<std::uint32_t>(region.extra);
    const auto width = static_cast<std::uint32_t>(region.width);
    const auto height = static_cast<std::uint32_t>(region.height);
    const std::uint64_t framed_width = std::uint64_t{width} + filter.margin_left + filter.margin_right;
    const std::uint64_t framed_height = std::uint64_t{height} + filter.margin_above + filter.margin_below;
    const std::int32_t src_pitch = pitch_of(framed_width);
    const std::int32_t dst_pitch = pitch_of(std::uint64_t{width} * filter.scale);

    std::vector<std::uint32_t> framed(static_cast<std::size_t>(framed_width * framed_height));
    const std::int64_t left = -std::int64_t{extra} - filter.margin_left;
    const std::int64_t top = -std::int64_t{extra} - filter.margin_above;
    for (std::uint64_t y = 0; y < framed_height; ++y)
        source.fill_row(top + static_cast<std::int64_t>(y), left,
                        std::span(framed).subspan(static_cast<std::size_t>(y * framed_width),
                                                  static_cast<std::size_t>(framed_width)));

    const std::size_t out_width = std::size_t{width} * filter.scale;
    std::vector<std::uint32_t> rendered(out_width * height * filter.scale);
    const std::uint32_t* origin = framed.data() + filter.margin_above * framed_width + filter.margin_left;
    filters.render(filter.id, rendered.data(), dst_pitch, origin, src_pitch, width, height);

    std::vector<std::uint32_t>().swap(framed);
    // Rendered as it is when nothing lies around the image's block.
    if (width == source.width && height == source.height) return rendered;

    const std::size_t block_width = std::size_t{source.width} * filter.scale;
    const std::size_t block_height = std::size_t{source.height} * filter.scale;
    const std::size_t skip = std::size_t{extra} * filter.scale;
    std::vector<std::uint32_t> block(block_width * block_height);
    for (std::size_t y = 0; y < block_height; ++y)
        std::copy_n(rendered.begin() + static_cast<std::ptrdiff_t>((skip + y) * out_width + skip), block_width,
                    block.begin() + static_cast<std::ptrdiff_t>(y * block_width));
    return block;
}

std::vector<std::uint32_t> colour_words(const image& source) {
    std::vector<std::uint32_t> colours(source.pixels.size());
    std::transform(source.pixels.begin(), source.pixels.end(), colours.begin(),
                   [](std::uint32_t p) { return p & colour_bits; });
    return colours;
}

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

// For a filter that paints a pattern into every block: rendering alpha through it would stripe the alpha.
std::vector<std::uint32_t> alpha_blocks(const image& source, std::uint32_t scale) {
    const std::size_t out_width = std::size_t{source.width} * scale;
    std::vector<std::uint32_t> alphas(out_width * source.height * scale);
    for (std::size_t y = 0; y < std::size_t{source.height} * scale; ++y)
        for (std::size_t x = 0; x < out_width; ++x)
            alphas[y * out_width + x] = source.pixels[(y / scale) * source.width + x / scale] >> 24;
    return alphas;
}

// The alpha channel rendered as a grey image by the same filter, so that the filter smooths the
// outline as it smooths any edge; read back from the green channel.
std::vector<std::uint32_t> alpha_rendered(const plugin& filters, const filter_info& filter, const image& source,
                                          const edge_policy& edges) {
    std::vector<std::uint32_t> greys(source.pixels.size());
    std::transform(source.pixels.begin(), source.pixels.end(), greys.begin(),
                   [](std::uint32_t p) { return (p >> 24) * 0x010101u; });
    std::vector<std::uint32_t> alphas =
        render_plane(filters, filter, plane{greys, source.width, source.height, edges, colour_bits});
    for (std::uint32_t& alpha : alphas) alpha = alpha >> 8 & 0xFF;
    return alphas;
}

}  // namespace

image upscale(const plugin& filters, const filter_info& filter, const image& source, const edge_policy& edges) {
    image result;
    result.has_alpha = source.has_alpha;
    result.palette = source.palette;
    if (source.width == 0 || source.height == 0) return result;
    result.width = source.width * filter.scale;
    result.height = source.height * filter.scale;

    const bool opaque_only = is_opaque(source);
    const std::vector<std::uint32_t> colours = opaque_only ? colour_words(source) : filled_colours(source);
    result.pixels = render_plane(filters, filter,
                                 plane{colours, source.width, source.height, edges, edges.colour & colour_bits});
    if (opaque_only) {
        for (std::uint32_t& pixel : result.pixels) pixel = (pixel & colour_bits) | opaque;
        return result;
    }
    const std::vector<std::uint32_t> alphas =
        filter.alpha_by_block ? alpha_blocks(source, filter.scale) : alpha_rendered(filters, filter, source, edges);
    for (std::size_t i = 0; i < result.pixels.size(); ++i)
        result.pixels[i] = (result.pixels[i] & colour_bits) | alphas[i] << 24;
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

std::uint64_t peak_bytes(std::span<const filter_info> chain, std::uint64_t width, std::uint64_t height) {
    // Decoding holds the image; a stage its source, the colours and alpha the filter sees with their
    // margins (four planes of the source's size), the rendered colours and alpha and the result (three
    // of the result's size); encoding the result, its samples and the PNG.
    std::uint64_t pixels = width * height, peak = 4 * pixels;
    for (const filter_info& filter : chain) {
        const std::uint64_t result = pixels * filter.scale * filter.scale;
        peak = std::max(peak, 4 * (4 * pixels + 3 * result));
        pixels = result;
    }
    return std::max(peak, 4 * 3 * pixels);
}

image upscale_chain(const plugin& filters, std::span<const filter_info> chain, const image& source,
                    const edge_policy& edges) {
    if (chain.empty()) return source;
    image result = upscale(filters, chain.front(), source, edges);
    for (const filter_info& filter : chain.subspan(1)) result = upscale(filters, filter, result, edges);
    return result;
}

image upscale_cells(const plugin& filters, std::span<const filter_info> chain, const image& source,
                    const edge_policy& edges, std::uint32_t cell_width, std::uint32_t cell_height) {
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
            const image block = upscale_chain(filters, chain, cell, edges);
            for (std::size_t y = 0; y < block_height; ++y)
                std::copy_n(block.pixels.begin() + static_cast<std::ptrdiff_t>(y * block_width), block_width,
                            result.pixels.begin() +
                                static_cast<std::ptrdiff_t>((top * scale + y) * result.width + left * scale));
        }
    return result;
}

}  // namespace mervalo::tool
