/*
 * Copies a window of a plane that may reach past its edges. frame_rows asks index_of which plane
 * row stands for each output row, then splits that row into left, inner and right parts. index_of
 * settles each word of the outer two, while the inner part is read straight through with no test
 * per word.
 */
#include "framer.h"

#include <algorithm>
#include <optional>

namespace mervalo::tool {
namespace {

// The plane index that stands for index `at` along a side of `size` words; none for a colour.
std::optional<std::int64_t> index_of(std::int64_t at, std::int64_t size, const edge_policy& edges) {
    if (at >= 0 && at < size) return at;
    switch (edges.kind) {
        case edge_policy::mode::clamp: return std::clamp<std::int64_t>(at, 0, size - 1);
        // A C++ remainder takes the sign of `at`, hence the second one: with size 4, -1 gives -1,
        // then 3.
        case edge_policy::mode::wrap: return (at % size + size) % size;
        case edge_policy::mode::colour: break;
    }
    return std::nullopt;
}

}  // namespace

void frame_rows(const plane_view& plane, word_reading read, const edge_policy& edges, std::uint32_t outside,
                std::int64_t top, std::int64_t left, std::uint32_t columns, std::uint32_t rows, std::uint32_t* dst,
                std::size_t dst_pitch) {
    const std::int64_t width = plane.width;
    // The columns before the plane, those within it and those after it.
    const std::int64_t before = std::clamp<std::int64_t>(-left, 0, columns);
    // With width 4, left -2 and 8 columns, `before` is 2, `inside` is 4 and the last 2 columns lie
    // after the plane.
    const std::int64_t inside = std::clamp<std::int64_t>(width - (left + before), 0, columns - before);
    for (std::uint32_t y = 0; y < rows; ++y) {
        std::uint32_t* row = dst + y * dst_pitch;
        const std::optional<std::int64_t> line_index = index_of(top + y, plane.height, edges);
        if (!line_index) {
            std::fill_n(row, columns, outside);
            continue;
        }
        const std::uint32_t* line = plane.words + static_cast<std::size_t>(*line_index) * plane.pitch;
        const auto beyond = [&](std::int64_t i) {
            const std::optional<std::int64_t> x = index_of(left + i, width, edges);
            row[i] = x ? read(line[*x]) : outside;
        };
        for (std::int64_t i = 0; i < before; ++i) beyond(i);
        std::transform(line + left + before, line + left + before + inside, row + before, read);
        for (std::int64_t i = before + inside; i < columns; ++i) beyond(i);
    }
}

}  // namespace mervalo::tool
