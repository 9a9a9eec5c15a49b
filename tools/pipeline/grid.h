// The grid of a sprite sheet: where its cells lie over the image (or a region of it), its spelling
// as the tool's options take it, and finding it from the sheet's pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image.h"
#include "request.h"

namespace mervalo::tool {

// Pixels first .. end - 1 along one side of an image.
struct pixel_span {
    std::uint32_t first, end;
};

// The cells of a grid along one side of a region: cell k covers [start + k * pitch, start + k * pitch +
// cell) cut to the region, 0 .. count() - 1 from the first that reaches into it.
class grid_axis {
public:
    // Cells `cell` long, the first at `offset` on the image and one every cell + gap pixels, over
    // the region's `region_first` .. `region_first + extent - 1`.
    grid_axis(std::uint64_t cell, std::uint64_t offset, std::uint64_t gap, std::uint64_t region_first,
              std::uint32_t extent);

    std::uint32_t count() const { return count_; }
    std::uint64_t cell() const { return cell_; }
    std::uint64_t pitch() const { return pitch_; }
    // Cell k, relative to the region.
    pixel_span span(std::uint32_t k) const;
    // Whether cell k is cut by the region's (or the image's) edge.
    bool cut(std::uint32_t k) const;
    // The cell holding `position` of the region; none in a gap or the strip before the first.
    std::optional<std::uint32_t> cell_at(std::uint32_t position) const;
    // The first cell that ends after `position` (count() when none does).
    std::uint32_t first_ending_after(std::uint32_t position) const;

private:
    std::int64_t start_;  // of cell 0, relative to the region: negative when the region cuts it
    std::uint64_t cell_, pitch_;
    std::uint32_t extent_, count_;
};

// The cells of a request's grid over its source (a `width` x `height` image) or its crop.
struct grid_layout {
    grid_axis columns, rows;

    grid_layout(const request& work, std::uint32_t width, std::uint32_t height);
};

// The grid's spelling in the options: "16x16+1+1" (the offset left out when it is 0) and, for the
// gap, "1" or "2x1" ("0" when none).
std::string tile_text(const frame_size& cell, const grid_spacing& spacing);
std::string gap_text(const grid_spacing& spacing);

// "WxH" or "WxH+X+Y" (each side from 1, every number up to 4294967295): the cell size into `cell`
// and the offset into `spacing`.
bool parse_tile_geometry(std::string_view text, frame_size& cell, grid_spacing& spacing);

// "G" or "GXxGY" (from 0 up to 4294967295) into `spacing`'s gaps.
bool parse_tile_gap(std::string_view text, grid_spacing& spacing);

// A region "WxH+X+Y" of an image (the offset may be left out).
bool parse_region(std::string_view text, pixel_region& region);

// The grid of a sheet found from its pixels, or none: cells parted by lines of one colour (a grid
// drawn between them) or by columns and rows that are fully transparent (gutters), at least two
// cells along one side, equal but for a cut last cell at the right or bottom edge, each at least 4
// pixels and wider than the lines between them.
struct found_grid {
    frame_size cell;
    grid_spacing spacing;
};
std::optional<found_grid> find_grid(const image& sheet);

// The grid options as the tool and the page take them, --tile (WxH, WxH+X+Y or auto) and --tile-gap
// (each null when not given), into `work`, `find` set for auto: false with `error` naming the option
// and its value.
bool parse_grid_options(const std::string* tile, const std::string* gap, request& work, bool& find,
                        std::string& error);

// The region of --crop into `work`: false with `error` naming the option and its value.
bool parse_crop_option(const std::string& text, request& work, std::string& error);

// The grid found in `source` for --tile auto, set in `work`: true with `message` spelling it as the
// options do; false with `message` saying none was found.
bool apply_found_grid(const image& source, request& work, std::string& message);

}  // namespace mervalo::tool
