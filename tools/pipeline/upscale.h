// The pipeline between a decoded image and the plug-in: margins, minimum sizes, transparency, chains
// and cells, rendered by bands of rows so that a result's rows can go on (to an encoder) as they are
// made, and a whole result is the same on any number of workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bands.h"
#include "framer.h"
#include "grid.h"
#include "image.h"
#include "plugin.h"
#include "request.h"

namespace mervalo::tool {

// Whether rendering a `width` x `height` image through `chain` keeps every stage within the plug-in's
// 32-bit sizes and pitches. The renders below require it (for a sheet, of a cell and of the sheet).
bool fits_plugin_limits(std::span<const filter_info> chain, std::uint64_t width, std::uint64_t height,
                        const edge_policy& edges);

// A stage of a chain (0 for the first filter) and the size of its result.
struct stage_result {
    std::size_t stage;
    std::uint64_t width, height;
};

// The first stage of `chain` whose result, the source of the next stage, has more than `max_pixels`
// pixels for a `width` x `height` input; none when every intermediate image is within the limit.
std::optional<stage_result> first_stage_over(std::span<const filter_info> chain, std::uint64_t width,
                                             std::uint64_t height, std::uint64_t max_pixels);

// A worker's room for rendering rows: the source rows it frames and their render, colour and alpha.
struct render_scratch {
    std::vector<std::uint32_t> framed, framed_alpha, rendered, rendered_alpha;

    // The bytes it holds at most for rows of `filter` over a `width`-pixel image, `rows` at a time.
    static std::uint64_t bytes_for(const filter_info& filter, std::uint64_t width, std::uint32_t rows);
};

// Sets the fourth byte of `words` to 255, or to 0.
void make_opaque(std::span<std::uint32_t> words);
void clear_fourth_byte(std::span<std::uint32_t> words);

// One filter over one image, any rows of its result at a time, each exactly as in the render of the
// whole: the margin the filter reads is built by the edge policy, an image below the filter's
// minimum size is extended by its edges and the result cropped, and transparency is kept (opaque
// areas stay opaque, transparent ones transparent, the outline smoothed as any edge). The image is
// read where it lies, so it outlives the render.
class stage_render {
public:
    stage_render(const plugin& filters, const filter_info& filter, const image& source, const edge_policy& edges);
    // An opaque source (a video frame), its rows `pitch` words apart: the fourth byte of its words is
    // ignored, as in an image without alpha, and 255 in the result. With `fourth_byte_clear` that
    // byte is 0 in every word (clear_fourth_byte), and render_rows_in_scratch may hand the filter
    // the source's rows as they lie.
    stage_render(const plugin& filters, const filter_info& filter, const plane_view& opaque_source,
                 const edge_policy& edges, bool fourth_byte_clear = false);

    std::uint32_t width() const { return source_.width * filter_.scale; }
    std::uint32_t height() const { return source_.height * filter_.scale; }
    // The bands the result is cut into (band_rows), as result rows.
    std::uint32_t bands() const { return (source_.height + band_rows_ - 1) / band_rows_; }
    row_span band(std::uint32_t k) const;
    // Result rows first .. end - 1 into `out`, rows `pitch` words apart, as 0xAARRGGBB.
    void render_rows(std::uint32_t first, std::uint32_t end, std::uint32_t* out, std::size_t pitch,
                     render_scratch& scratch) const;
    // Result rows first .. end - 1 as render_rows makes them but for the fourth byte (make_opaque
    // sets it), left where the filter puts them in scratch.rendered when they need no cropping there
    // (an opaque source as wide as the region it renders), which saves render_rows' copy: returns
    // where row `first` begins in it, rows width() words apart; none, and nothing rendered, otherwise.
    std::optional<std::size_t> render_rows_in_scratch(std::uint32_t first, std::uint32_t end,
                                                      render_scratch& scratch) const;
    // The source rows that render_rows reads for result rows first .. end - 1.
    row_span source_rows(std::uint32_t first, std::uint32_t end) const;

private:
    stage_render(const plugin& filters, const filter_info& filter, const plane_view& source, const edge_policy& edges,
                 std::vector<std::uint32_t> colours);
    // The region's source rows rendered for result rows first .. end - 1.
    row_span rendered_rows(std::uint32_t first, std::uint32_t end) const;
    void render_plane(const plane_view& plane, word_reading read, std::uint32_t outside, row_span rows,
                      std::vector<std::uint32_t>& framed, std::vector<std::uint32_t>& rendered) const;
    // Renders the region's rows `rows`, framed with the margin at `framed` (the first row's first
    // pixel), rows `pitch` words apart.
    void render_framed(const std::uint32_t* framed, std::size_t pitch, row_span rows,
                       std::vector<std::uint32_t>& rendered) const;

    const plugin& filters_;
    filter_info filter_;
    plane_view source_;
    edge_policy edges_;
    std::uint32_t extra_;                   // pixels of the surroundings rendered on each side
    std::uint32_t region_width_, region_height_;  // the image, its surroundings, its extension
    bool opaque_, alpha_rendered_, fourth_byte_clear_ = false;
    std::vector<std::uint32_t> colours_;    // what the filter sees of a transparent image's colours; none if opaque
    std::uint32_t band_rows_;
};

// A request's whole result, any rows at a time: every stage of a chain but the last rendered whole
// (on the runner's workers) and held, the last one by rows; a sheet's cells (`tile`) by rows of
// cells, each cell through the chain as an image of its own, and the pixels outside every cell (and
// in a cut cell below the chain's minimum size) by nearest neighbour. The source outlives it.
class request_render {
public:
    // The request has passed check() for the source's size.
    request_render(const plugin& filters, const request& work, const image& source, band_runner& bands);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t bands() const;
    row_span band(std::uint32_t k) const;
    void render_rows(std::uint32_t first, std::uint32_t end, std::uint32_t* out, std::size_t pitch,
                     render_scratch& scratch) const;

private:
    // The result row where row `row` of cells begins; the rows of a row of cells run to the next.
    std::uint32_t cell_row_top(std::uint32_t row) const;
    void render_cell_row(std::uint32_t row, std::uint32_t first, std::uint32_t end, std::uint32_t* out,
                         std::size_t pitch) const;
    // Whether cell (column, row) is rendered through the chain: whole cells always are, cut ones
    // when they meet the minimum size of every filter of the chain.
    bool rendered_alone(std::uint32_t column, std::uint32_t row) const;
    void render_outside_cells(std::uint32_t first, std::uint32_t end, std::uint32_t* out, std::size_t pitch) const;

    const plugin& filters_;
    const request& work_;
    const image* source_;
    image cropped_;                         // the crop of the source, when the request has one
    std::uint32_t width_, height_, cell_rows_per_band_ = 1;
    image intermediate_;                    // the source of the chain's last stage, when it has several
    std::optional<stage_render> last_;      // none for cells
    std::optional<grid_layout> cells_;
};

// The region of `source` as an image of its own (without the palette); the region lies within it.
image region_of(const image& source, const pixel_region& region);

// Renders `source` with one filter, on the workers of `bands`, with the same result on any number
// of them. Throws std::bad_alloc when memory runs out.
image upscale(const plugin& filters, const filter_info& filter, const image& source, const edge_policy& edges,
              band_runner& bands = inline_bands());

// A request's whole result: its chain applied in turn (hq2x,hq2x is 4x), cell by cell for a tile.
image render_whole(const plugin& filters, const request& work, const image& source,
                   band_runner& bands = inline_bands());

image upscale_chain(const plugin& filters, std::span<const filter_info> chain, const image& source,
                    const edge_policy& edges, band_runner& bands = inline_bands());

// Applies the chain to every cell_width x cell_height cell of `source` (a sprite sheet, a tileset) as
// to an image of its own, its own edges by `edges`, and puts each result in its cell's place. The
// source is a whole number of cells.
image upscale_cells(const plugin& filters, std::span<const filter_info> chain, const image& source,
                    const edge_policy& edges, std::uint32_t cell_width, std::uint32_t cell_height,
                    band_runner& bands = inline_bands());

}  // namespace mervalo::tool
