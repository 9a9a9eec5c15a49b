#include "grid.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "suggestions.h"

namespace mervalo::tool {

grid_axis::grid_axis(std::uint64_t cell, std::uint64_t offset, std::uint64_t gap, std::uint64_t region_first,
                     std::uint32_t extent)
    : cell_(cell), pitch_(cell + gap), extent_(extent) {
    // Skip the cells that end before the region: the first left is the first that reaches into it.
    const std::uint64_t skipped = offset + cell > region_first ? 0 : (region_first - offset - cell) / pitch_ + 1;
    start_ = static_cast<std::int64_t>(offset + skipped * pitch_) - static_cast<std::int64_t>(region_first);
    count_ = start_ >= std::int64_t{extent}
                 ? 0
                 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(extent - 1 - start_) / pitch_ + 1);
}

pixel_span grid_axis::span(std::uint32_t k) const {
    const std::int64_t first = start_ + static_cast<std::int64_t>(k * pitch_);
    const std::int64_t end = first + static_cast<std::int64_t>(cell_);
    return {static_cast<std::uint32_t>(std::max<std::int64_t>(first, 0)),
            static_cast<std::uint32_t>(std::min<std::int64_t>(end, extent_))};
}

bool grid_axis::cut(std::uint32_t k) const {
    const pixel_span whole = span(k);
    return whole.end - whole.first != cell_;
}

std::optional<std::uint32_t> grid_axis::cell_at(std::uint32_t position) const {
    if (position < start_ || count_ == 0) return std::nullopt;
    const auto k = static_cast<std::uint64_t>(position - start_) / pitch_;
    if (k >= count_ || position >= span(static_cast<std::uint32_t>(k)).end) return std::nullopt;
    return static_cast<std::uint32_t>(k);
}

grid_layout::grid_layout(const request& work, std::uint32_t width, std::uint32_t height)
    : columns(work.tile->width, work.tile_spacing.left, work.tile_spacing.gap_x, work.crop ? work.crop->left : 0,
              work.crop ? work.crop->width : width),
      rows(work.tile->height, work.tile_spacing.top, work.tile_spacing.gap_y, work.crop ? work.crop->top : 0,
           work.crop ? work.crop->height : height) {}

std::string tile_text(const frame_size& cell, const grid_spacing& spacing) {
    // Built by appending: GCC 12 warns falsely on "+" + std::to_string(...).
    std::string text = std::to_string(cell.width);
    text.append(1, 'x').append(std::to_string(cell.height));
    if (spacing.left != 0 || spacing.top != 0)
        text.append(1, '+').append(std::to_string(spacing.left)).append(1, '+').append(std::to_string(spacing.top));
    return text;
}

std::string gap_text(const grid_spacing& spacing) {
    std::string text = std::to_string(spacing.gap_x);
    if (spacing.gap_x != spacing.gap_y) text.append(1, 'x').append(std::to_string(spacing.gap_y));
    return text;
}

std::uint32_t grid_axis::first_ending_after(std::uint32_t position) const {
    const std::int64_t first_end = start_ + static_cast<std::int64_t>(cell_);
    if (position < first_end) return 0;
    const std::uint64_t k = static_cast<std::uint64_t>(position - first_end) / pitch_ + 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(k, count_));
}

namespace {

constexpr std::uint64_t largest_side = std::numeric_limits<std::uint32_t>::max();

// A decimal number of at most 18 digits, up to 4294967295, from 1 or with `zero_allowed` from 0.
bool parse_side(std::string_view text, bool zero_allowed, std::uint32_t& value) {
    std::uint64_t number = 0;
    const bool zero = zero_allowed && !text.empty() && text.size() <= 18 && text.find_first_not_of('0') == std::string_view::npos;
    if (!zero && (!parse_count(text, 18, number) || number > largest_side)) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

}  // namespace

bool parse_tile_geometry(std::string_view text, frame_size& cell, grid_spacing& spacing) {
    const std::size_t plus = text.find('+');
    grid_spacing offset = spacing;
    offset.left = offset.top = 0;
    if (plus != std::string_view::npos) {
        const std::string_view place = text.substr(plus + 1);
        const std::size_t second = place.find('+');
        if (second == std::string_view::npos || !parse_side(place.substr(0, second), true, offset.left) ||
            !parse_side(place.substr(second + 1), true, offset.top))
            return false;
    }
    frame_size size;
    if (!parse_frame_size(text.substr(0, plus), size)) return false;
    cell = size;
    spacing = offset;
    return true;
}

bool parse_tile_gap(std::string_view text, grid_spacing& spacing) {
    const std::size_t cross = text.find_first_of("xX");
    std::uint32_t across = 0, down = 0;
    if (cross == std::string_view::npos) {
        if (!parse_side(text, true, across)) return false;
        down = across;
    } else if (!parse_side(text.substr(0, cross), true, across) || !parse_side(text.substr(cross + 1), true, down)) {
        return false;
    }
    spacing.gap_x = across;
    spacing.gap_y = down;
    return true;
}

bool parse_region(std::string_view text, pixel_region& region) {
    frame_size size;
    grid_spacing place;
    if (!parse_tile_geometry(text, size, place)) return false;
    region = {place.left, place.top, size.width, size.height};
    return true;
}

namespace {

// What a line of pixels is when every pixel on it is alike: its colour, every fully transparent
// pixel counting as one (0).
std::optional<std::uint32_t> line_colour(const image& sheet, std::uint32_t at, bool column) {
    const std::uint32_t length = column ? sheet.height : sheet.width;
    const auto pixel = [&](std::uint32_t i) {
        const std::uint32_t word = column ? sheet.pixels[std::size_t{i} * sheet.width + at]
                                          : sheet.pixels[std::size_t{at} * sheet.width + i];
        return sheet.has_alpha && word >> 24 == 0 ? 0u : word;
    };
    const std::uint32_t first = pixel(0);
    for (std::uint32_t i = 1; i < length; ++i)
        if (pixel(i) != first) return std::nullopt;
    return first;
}

// One side of a found grid: the first cell's offset, the cells' length, the gap and how many cells.
struct axis_grid {
    std::uint32_t offset, cell, gap, cells;
};

// Cells smaller than this, or narrower than the lines between them, are not a sheet's but a
// pattern's (scanlines, stripes) or a sprite's own transparent margins: finding them would render
// slivers of one sprite as images of their own.
constexpr std::uint32_t smallest_found_cell = 4;

// The grid along one side whose gaps are the runs of lines of colour `separator`: the blocks between
// them equal (the last may be cut by the edge), the runs between blocks equal and narrower than the
// blocks, at least two whole blocks; a run at the start is the offset, one at the end the edge's line.
std::optional<axis_grid> grid_parted_by(const std::vector<std::optional<std::uint32_t>>& lines,
                                        std::uint32_t separator) {
    const auto length = static_cast<std::uint32_t>(lines.size());
    const auto parts = [&](std::uint32_t at) { return lines[at] == separator; };
    std::vector<pixel_span> blocks;
    std::vector<std::uint32_t> gaps;  // the run after each block but the last
    std::uint32_t at = 0;
    while (at < length && parts(at)) ++at;
    const std::uint32_t offset = at;
    while (at < length) {
        const std::uint32_t first = at;
        while (at < length && !parts(at)) ++at;
        blocks.push_back({first, at});
        const std::uint32_t run = at;
        while (at < length && parts(at)) ++at;
        if (at < length) gaps.push_back(at - run);
    }
    if (blocks.size() < 2) return std::nullopt;
    const std::uint32_t cell = blocks.front().end - blocks.front().first;
    std::size_t whole = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const std::uint32_t size = blocks[k].end - blocks[k].first;
        const bool cut_by_edge = k + 1 == blocks.size() && blocks[k].end == length;
        if (size > cell || (size < cell && !cut_by_edge)) return std::nullopt;
        whole += size == cell;
    }
    if (whole < 2 || cell < smallest_found_cell || gaps.front() >= cell ||
        std::any_of(gaps.begin(), gaps.end(), [&](std::uint32_t gap) { return gap != gaps.front(); }))
        return std::nullopt;
    return axis_grid{offset, cell, gaps.front(), static_cast<std::uint32_t>(blocks.size())};
}

// The grid along one side with the most cells, by any colour of line.
std::optional<axis_grid> find_axis_grid(const image& sheet, bool columns) {
    const std::uint32_t length = columns ? sheet.width : sheet.height;
    std::vector<std::optional<std::uint32_t>> lines(length);
    std::vector<std::uint32_t> colours;
    for (std::uint32_t at = 0; at < length; ++at) {
        lines[at] = line_colour(sheet, at, columns);
        if (lines[at] && std::find(colours.begin(), colours.end(), *lines[at]) == colours.end())
            colours.push_back(*lines[at]);
    }
    std::optional<axis_grid> best;
    for (const std::uint32_t colour : colours) {
        const std::optional<axis_grid> found = grid_parted_by(lines, colour);
        if (found && (!best || found->cells > best->cells)) best = found;
    }
    return best;
}

}  // namespace

std::optional<found_grid> find_grid(const image& sheet) {
    if (sheet.width == 0 || sheet.height == 0) return std::nullopt;
    const std::optional<axis_grid> across = find_axis_grid(sheet, true), down = find_axis_grid(sheet, false);
    if (!across && !down) return std::nullopt;
    // A side without a grid is one row (or column) of cells: a strip of frames.
    const axis_grid x = across.value_or(axis_grid{0, sheet.width, 0, 1});
    const axis_grid y = down.value_or(axis_grid{0, sheet.height, 0, 1});
    return found_grid{{x.cell, y.cell}, {x.offset, y.offset, x.gap, y.gap}};
}

bool parse_grid_options(const std::string* tile, const std::string* gap, request& work, bool& find,
                        std::string& error) {
    find = tile && same_in_any_case(*tile, "auto");
    if (tile && !find) {
        frame_size cell;
        if (!parse_tile_geometry(*tile, cell, work.tile_spacing)) {
            error = "--tile expects WxH or WxH+X+Y in pixels (e.g. 16x16 or 16x16+1+1), or auto, got '" + *tile + "'";
            return false;
        }
        work.tile = cell;
    }
    if (!gap) return true;
    if (!tile || find) {
        error = "--tile-gap " + *gap + (tile ? " goes with --tile WxH, not --tile auto (which finds the gaps)"
                                             : " needs --tile WxH");
        return false;
    }
    if (!parse_tile_gap(*gap, work.tile_spacing)) {
        error = "--tile-gap expects pixels between cells, G or GXxGY (e.g. 1 or 2x0), got '" + *gap + "'";
        return false;
    }
    return true;
}

bool parse_crop_option(const std::string& text, request& work, std::string& error) {
    pixel_region region;
    if (!parse_region(text, region)) {
        error = "--crop expects WxH+X+Y in pixels, e.g. 64x64+16+0, got '" + text + "'";
        return false;
    }
    work.crop = region;
    return true;
}

bool apply_found_grid(const image& source, request& work, std::string& message) {
    const std::optional<found_grid> found = find_grid(source);
    if (!found) {
        message = "found no grid (no lines of one colour or transparent gutters parting equal cells); give it "
                  "as --tile WxH+X+Y --tile-gap G";
        return false;
    }
    work.tile = found->cell;
    work.tile_spacing = found->spacing;
    message = "found the grid --tile " + tile_text(found->cell, found->spacing);
    if (found->spacing.gap_x != 0 || found->spacing.gap_y != 0) message += " --tile-gap " + gap_text(found->spacing);
    return true;
}

}  // namespace mervalo::tool
