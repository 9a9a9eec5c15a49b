#include "upscale.h"

#include <algorithm>
#include <limits>

#include "framer.h"

namespace mervalo::tool {
namespace {

constexpr std::uint32_t colour_bits = 0x00FFFFFF;
constexpr std::uint32_t opaque = 0xFF000000;

// Under --edge wrap or a colour every filter sees what lies outside the image, not only those with a
// margin: the image is rendered with this many pixels of its surroundings on each side, and cropped.
// It covers the farthest neighbour any filter looks at.
constexpr std::uint32_t surroundings = 2;

constexpr word_reading colour_of = {0, colour_bits, 1};
// The alpha as a grey, so that the filter smooths the outline as it smooths any edge; read back from
// the green channel.
constexpr word_reading grey_of_alpha = {24, 0xFF, 0x010101};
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

// The colours the filter sees: every fully transparent pixel given the colour of the nearest visible
// one, so that blends along an outline mix real colours and never the arbitrary colour stored under
// transparency.
std::vector<std::uint32_t> filled_colours(const image& source) {
    const std::size_t width = source.width, height = source.height;
    std::vector<std::uint32_t> colours(source.pixels.size());
    std::vector<std::size_t> frontier;
    std::vector<bool> known(source.pixels.size());
    const auto visible = [&](std::size_t i) { return source.pixels[i] >> 24 != 0; };
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
        colours[i] = source.pixels[i] & colour_bits;
        if (!visible(i)) continue;
        known[i] = true;
        // Only a visible pixel beside a transparent one spreads its colour; leaving the others out
        // keeps the order in which the rest spread.
        const std::size_t x = i % width, y = i / width;
        if ((x > 0 && !visible(i - 1)) || (x + 1 < width && !visible(i + 1)) || (y > 0 && !visible(i - width)) ||
            (y + 1 < height && !visible(i + width)))
            frontier.push_back(i);
    }
    if (frontier.empty()) return colours;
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

// `vector` with room for `size` words; what it held before is not kept.
std::uint32_t* room(std::vector<std::uint32_t>& vector, std::size_t size) {
    if (vector.size() < size) vector.resize(size);
    return vector.data();
}

// Renders every band of `render` on the runner's workers, each with scratch of its own.
template <typename render_type>
void render_all(const render_type& render, std::uint32_t* out, std::size_t pitch, band_runner& bands) {
    std::vector<render_scratch> scratch(bands.workers());
    bands.run(render.bands(), [&](std::uint32_t k, std::uint32_t worker) {
        const row_span rows = render.band(k);
        render.render_rows(rows.first, rows.end, out + rows.first * pitch, pitch, scratch[worker]);
    });
}

image empty_result(const image& source, std::uint64_t width, std::uint64_t height) {
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
            std::vector<std::uint32_t>(static_cast<std::size_t>(width * height)), source.has_alpha, source.palette};
}

}  // namespace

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

std::uint64_t render_scratch::bytes_for(const filter_info& filter, std::uint64_t width, std::uint32_t rows) {
    // Colour and alpha: the framed rows with the margin and the rows rendered again, and their render.
    const std::uint64_t framed_width = width + 2 * surroundings + filter.margin_left + filter.margin_right;
    const std::uint64_t framed_rows = rows + 2 + 2 * surroundings + filter.margin_above + filter.margin_below;
    const std::uint64_t rendered = (width + 2 * surroundings) * filter.scale * (rows + 2 + 2 * surroundings) * filter.scale;
    return 2 * 4 * (framed_width * framed_rows + rendered);
}

void make_opaque(std::span<std::uint32_t> words) {
    for (std::uint32_t& word : words) word |= opaque;
}

void clear_fourth_byte(std::span<std::uint32_t> words) {
    for (std::uint32_t& word : words) word &= colour_bits;
}

stage_render::stage_render(const plugin& filters, const filter_info& filter, const image& source,
                           const edge_policy& edges)
    : stage_render(filters, filter, {source.pixels.data(), source.width, source.width, source.height}, edges,
                   is_opaque(source) ? std::vector<std::uint32_t>() : filled_colours(source)) {}

stage_render::stage_render(const plugin& filters, const filter_info& filter, const plane_view& opaque_source,
                           const edge_policy& edges, bool fourth_byte_clear)
    : stage_render(filters, filter, opaque_source, edges, std::vector<std::uint32_t>()) {
    fourth_byte_clear_ = fourth_byte_clear;
}

stage_render::stage_render(const plugin& filters, const filter_info& filter, const plane_view& source,
                           const edge_policy& edges, std::vector<std::uint32_t> colours)
    : filters_(filters),
      filter_(filter),
      source_(source),
      edges_(edges),
      extra_(edges.kind == edge_policy::mode::clamp ? 0 : surroundings),
      region_width_(std::max(source.width + 2 * extra_, filter.min_width)),
      region_height_(std::max(source.height + 2 * extra_, filter.min_height)),
      opaque_(colours.empty()),
      alpha_rendered_(!opaque_ && !filter.alpha_by_block),
      colours_(std::move(colours)),
      band_rows_(band_rows(filter, source.width, source.height)) {}

row_span stage_render::band(std::uint32_t k) const {
    const std::uint32_t first = k * band_rows_, end = std::min(source_.height, first + band_rows_);
    return {first * filter_.scale, end * filter_.scale};
}

row_span stage_render::rendered_rows(std::uint32_t first, std::uint32_t end) const {
    const std::uint32_t scale = filter_.scale, skip = extra_ * scale;
    // The region's source rows whose blocks hold the result rows, and those rendered for them.
    const row_span needed = {(first + skip) / scale, (end + skip + scale - 1) / scale};
    return rows_rendered_for(filter_, region_height_, needed);
}

row_span stage_render::source_rows(std::uint32_t first, std::uint32_t end) const {
    const row_span rendered = rendered_rows(first, end);
    const std::int64_t top = std::int64_t{rendered.first} - extra_ - filter_.margin_above;
    const std::int64_t bottom = std::int64_t{rendered.end} - extra_ + filter_.margin_below;
    const std::int64_t height = source_.height;
    // Rows beyond the image stand for its edge rows, or under wrap for those at the other edge.
    if (edges_.kind == edge_policy::mode::wrap && (top < 0 || bottom > height)) return {0, source_.height};
    return {static_cast<std::uint32_t>(std::clamp<std::int64_t>(top, 0, height - 1)),
            static_cast<std::uint32_t>(std::clamp<std::int64_t>(bottom, 1, height))};
}

// Frames the region's source rows that render `rows` exactly, with the margin the filter reads, and
// renders them as an image of their own; the rendered rows begin at block row rows.first.
void stage_render::render_plane(const plane_view& plane, word_reading read, std::uint32_t outside, row_span rows,
                                std::vector<std::uint32_t>& framed, std::vector<std::uint32_t>& rendered) const {
    const std::size_t framed_width = region_width_ + filter_.margin_left + filter_.margin_right;
    const std::uint32_t framed_rows = rows.end - rows.first + filter_.margin_above + filter_.margin_below;
    std::uint32_t* frame = room(framed, framed_width * framed_rows);
    frame_rows(plane, read, edges_, outside,
               std::int64_t{rows.first} - extra_ - filter_.margin_above, -std::int64_t{extra_} - filter_.margin_left,
               static_cast<std::uint32_t>(framed_width), framed_rows, frame, framed_width);
    render_framed(frame + filter_.margin_above * framed_width + filter_.margin_left, framed_width, rows, rendered);
}

void stage_render::render_framed(const std::uint32_t* framed, std::size_t pitch, row_span rows,
                                 std::vector<std::uint32_t>& rendered) const {
    const std::size_t rendered_width = std::size_t{region_width_} * filter_.scale;
    std::uint32_t* out = room(rendered, rendered_width * (rows.end - rows.first) * filter_.scale);
    filters_.render(filter_.id, out, pitch_of(rendered_width), framed, pitch_of(pitch), region_width_,
                    rows.end - rows.first);
}

void stage_render::render_rows(std::uint32_t first, std::uint32_t end, std::uint32_t* out, std::size_t pitch,
                               render_scratch& scratch) const {
    if (first >= end) return;
    const std::uint32_t scale = filter_.scale, skip = extra_ * scale;
    const row_span rendered = rendered_rows(first, end);
    const plane_view colours = opaque_ ? source_ : plane_view{colours_.data(), source_.width, source_.width, source_.height};
    render_plane(colours, colour_of, edges_.colour & colour_bits, rendered, scratch.framed, scratch.rendered);
    // Outside the image the alpha is opaque.
    if (alpha_rendered_)
        render_plane(source_, grey_of_alpha, colour_bits, rendered, scratch.framed_alpha, scratch.rendered_alpha);

    const std::size_t rendered_width = std::size_t{region_width_} * scale, width = this->width();
    for (std::uint32_t y = first; y < end; ++y) {
        std::uint32_t* row = out + (y - first) * pitch;
        const std::size_t at = (y + skip - std::size_t{rendered.first} * scale) * rendered_width + skip;
        const std::uint32_t* colour = scratch.rendered.data() + at;
        if (opaque_) {
            for (std::size_t x = 0; x < width; ++x) row[x] = (colour[x] & colour_bits) | opaque;
        } else if (alpha_rendered_) {
            const std::uint32_t* alphas = scratch.rendered_alpha.data() + at;
            for (std::size_t x = 0; x < width; ++x) row[x] = (colour[x] & colour_bits) | alpha_of_grey(alphas[x]) << 24;
        } else {
            // A filter that paints a pattern into every block would stripe the alpha: each block
            // takes its source pixel's.
            const std::uint32_t* line = source_.words + std::size_t{y / scale} * source_.pitch;
            for (std::size_t x = 0; x < width; ++x) row[x] = (colour[x] & colour_bits) | (line[x / scale] & opaque);
        }
    }
}

std::optional<std::size_t> stage_render::render_rows_in_scratch(std::uint32_t first, std::uint32_t end,
                                                                render_scratch& scratch) const {
    if (!opaque_ || extra_ != 0 || region_width_ != source_.width) return std::nullopt;
    const row_span rendered = rendered_rows(first, end);
    // A source already as the filter sees it, where the filter reads no margin, needs no framing.
    const bool read_in_place = fourth_byte_clear_ && filter_.margin_left == 0 && filter_.margin_right == 0 &&
                        filter_.margin_above == 0 && filter_.margin_below == 0 && rendered.end <= source_.height;
    if (read_in_place)
        render_framed(source_.words + rendered.first * source_.pitch, source_.pitch, rendered, scratch.rendered);
    else render_plane(source_, colour_of, edges_.colour & colour_bits, rendered, scratch.framed, scratch.rendered);
    return (first - std::size_t{rendered.first} * filter_.scale) * width();
}

image region_of(const image& source, const pixel_region& region) {
    image part{region.width, region.height, std::vector<std::uint32_t>(std::size_t{region.width} * region.height),
               source.has_alpha, {}};
    for (std::uint32_t y = 0; y < region.height; ++y)
        std::copy_n(source.pixels.data() + std::size_t{region.top + y} * source.width + region.left, region.width,
                    part.pixels.data() + std::size_t{y} * region.width);
    return part;
}

request_render::request_render(const plugin& filters, const request& work, const image& source, band_runner& bands)
    : filters_(filters), work_(work), source_(&source) {
    if (work.crop) {
        cropped_ = region_of(source, *work.crop);
        source_ = &cropped_;
    }
    const std::uint64_t scale = work.scale();
    width_ = static_cast<std::uint32_t>(source_->width * scale);
    height_ = static_cast<std::uint32_t>(source_->height * scale);
    if (work.tile) {
        cells_.emplace(work, source.width, source.height);
        // A band holds whole rows of cells, as many as make a band of the last filter's size.
        const std::uint64_t cell_rows = cells_->rows.pitch() * scale;
        const std::uint64_t band = std::uint64_t{band_rows(work.chain.back(), width_ / work.chain.back().scale, height_)} *
                                   work.chain.back().scale;
        cell_rows_per_band_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, band / cell_rows));
        return;
    }
    const image* stage_source = source_;
    for (const filter_info& filter : std::span(work.chain).first(work.chain.size() - 1)) {
        intermediate_ = upscale(filters, filter, *stage_source, work.edges, bands);
        stage_source = &intermediate_;
    }
    last_.emplace(filters, work.chain.back(), *stage_source, work.edges);
}

std::uint32_t request_render::bands() const {
    if (last_) return last_->bands();
    return (cells_->rows.count() + cell_rows_per_band_ - 1) / cell_rows_per_band_;
}

std::uint32_t request_render::cell_row_top(std::uint32_t row) const {
    return row == 0 ? 0 : static_cast<std::uint32_t>(cells_->rows.span(row).first * work_.scale());
}

row_span request_render::band(std::uint32_t k) const {
    if (last_) return last_->band(k);
    const std::uint32_t next = (k + 1) * cell_rows_per_band_;
    return {cell_row_top(k * cell_rows_per_band_), next >= cells_->rows.count() ? height_ : cell_row_top(next)};
}

void request_render::render_rows(std::uint32_t first, std::uint32_t end, std::uint32_t* out, std::size_t pitch,
                                 render_scratch& scratch) const {
    if (last_) return last_->render_rows(first, end, out, pitch, scratch);
    render_outside_cells(first, end, out, pitch);
    const auto scale = static_cast<std::uint32_t>(work_.scale());
    for (std::uint32_t row = cells_->rows.first_ending_after(first / scale);
         row < cells_->rows.count() && cells_->rows.span(row).first * scale < end; ++row) {
        const pixel_span cell = cells_->rows.span(row);
        const std::uint32_t top = cell.first * scale;
        const std::uint32_t from = std::max(first, top), to = std::min(end, cell.end * scale);
        if (from < to) render_cell_row(row, from - top, to - top, out + (from - first) * pitch, pitch);
    }
}

bool request_render::rendered_alone(std::uint32_t column, std::uint32_t row) const {
    if (!cells_->columns.cut(column) && !cells_->rows.cut(row)) return true;
    const pixel_span across = cells_->columns.span(column), down = cells_->rows.span(row);
    std::uint64_t width = across.end - across.first, height = down.end - down.first;
    for (const filter_info& filter : work_.chain) {
        if (width < filter.min_width || height < filter.min_height) return false;
        width *= filter.scale;
        height *= filter.scale;
    }
    return true;
}

// Rows first .. end - 1 of the results of the cells in row `row` of the grid that are rendered.
void request_render::render_cell_row(std::uint32_t row, std::uint32_t first, std::uint32_t end, std::uint32_t* out,
                                     std::size_t pitch) const {
    const std::size_t scale = static_cast<std::size_t>(work_.scale());
    const pixel_span down = cells_->rows.span(row);
    const request cell_work{work_.chain, work_.edges, std::nullopt, work_.max_pixels, work_.memory};
    for (std::uint32_t column = 0; column < cells_->columns.count(); ++column) {
        if (!rendered_alone(column, row)) continue;
        const pixel_span across = cells_->columns.span(column);
        const image block = render_whole(
            filters_, cell_work,
            region_of(*source_, {across.first, down.first, across.end - across.first, down.end - down.first}));
        for (std::uint32_t y = first; y < end; ++y)
            std::copy_n(block.pixels.data() + y * std::size_t{block.width}, block.width,
                        out + (y - first) * pitch + across.first * scale);
    }
}

// Rows first .. end - 1 of the pixels outside every rendered cell, each source pixel a block of the
// scale: gutters, grid lines, the strip before the first cell and cut cells too small to render.
void request_render::render_outside_cells(std::uint32_t first, std::uint32_t end, std::uint32_t* out,
                                          std::size_t pitch) const {
    const auto scale = static_cast<std::uint32_t>(work_.scale());
    const auto copy_blocks = [&](std::uint32_t* row, const std::uint32_t* line, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t x = from; x < to; ++x) std::fill_n(row + std::size_t{x} * scale, scale, line[x]);
    };
    for (std::uint32_t y = first; y < end; ++y) {
        std::uint32_t* row = out + (y - first) * pitch;
        const std::uint32_t* line = source_->pixels.data() + std::size_t{y / scale} * source_->width;
        std::uint32_t x = 0;
        if (const std::optional<std::uint32_t> cell_row = cells_->rows.cell_at(y / scale)) {
            for (std::uint32_t column = 0; column < cells_->columns.count(); ++column) {
                if (!rendered_alone(column, *cell_row)) continue;
                const pixel_span across = cells_->columns.span(column);
                copy_blocks(row, line, x, across.first);
                x = across.end;
            }
        }
        copy_blocks(row, line, x, source_->width);
    }
}

image upscale(const plugin& filters, const filter_info& filter, const image& source, const edge_policy& edges,
              band_runner& bands) {
    if (source.width == 0 || source.height == 0) return empty_result(source, 0, 0);
    const stage_render render(filters, filter, source, edges);
    image result = empty_result(source, render.width(), render.height());
    render_all(render, result.pixels.data(), result.width, bands);
    return result;
}

image render_whole(const plugin& filters, const request& work, const image& source, band_runner& bands) {
    if (source.width == 0 || source.height == 0) return empty_result(source, 0, 0);
    const request_render render(filters, work, source, bands);
    image result = empty_result(source, render.width(), render.height());
    render_all(render, result.pixels.data(), result.width, bands);
    return result;
}

image upscale_chain(const plugin& filters, std::span<const filter_info> chain, const image& source,
                    const edge_policy& edges, band_runner& bands) {
    if (chain.empty()) return source;
    const request work{{chain.begin(), chain.end()}, edges, std::nullopt};
    return render_whole(filters, work, source, bands);
}

image upscale_cells(const plugin& filters, std::span<const filter_info> chain, const image& source,
                    const edge_policy& edges, std::uint32_t cell_width, std::uint32_t cell_height,
                    band_runner& bands) {
    const request work{{chain.begin(), chain.end()}, edges, frame_size{cell_width, cell_height}};
    return render_whole(filters, work, source, bands);
}

}  // namespace mervalo::tool
