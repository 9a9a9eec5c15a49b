// The plain row worker of every HQ filter, one neighbourhood after another,
// which the fast rows are tested against and which serves their ends; and
// the frame walk that hands each source row to a row worker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hq/block_writer.h"
#include "hq/rules.h"
#include "pixel/pixel.h"

namespace mervalo::hq {

// The block of the pixel at column x, its column neighbours at left and
// right, from the rows in[1] (above), in[2] and in[3] (below).
template <class Classes, const auto& Rules>
inline void plain_block(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t x, std::ptrdiff_t left,
                        std::ptrdiff_t right) {
    const pixel *const above = in[1], *const current = in[2], *const below = in[3];
    const neighbourhood w{above[left], above[x],  above[right], current[left], current[right],
                          below[left], below[x], below[right], current[x]};
    using window = pixel_window<Classes>;
    block_writers<Rules, window>[Classes::pattern(w)](window{w}, out, x);
}

// Where the pixels at the ends of a row find their missing column
// neighbour: the end column stands in for it, or the caller provides columns
// -1 and width as a margin.
enum class columns { clamped, margin };

template <class Classes, const auto& Rules, columns Columns>
void plain_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    if constexpr (Columns == columns::clamped) {
        for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
            plain_block<Classes, Rules>(out, in, x, left, right);
        });
    } else {
        for (std::ptrdiff_t x = 0; x < width; ++x) plain_block<Classes, Rules>(out, in, x, x - 1, x + 1);
    }
}

// What the first and the last row see above and below: the row itself only
// where a row is missing (the first row sees the second below it), or the
// row itself on both sides.
enum class edge_rows { replace_missing, see_only_themselves };

// Source row y writes destination rows Scale * y onwards; both pitches are
// used as they are given. No row outside the image is handed on.
template <row_worker Row, std::ptrdiff_t Scale, edge_rows Edges>
void render_rows(const pixel* src, std::ptrdiff_t src_pitch, pixel* dst, std::ptrdiff_t dst_pitch,
                 std::uint32_t width, std::uint32_t height) {
    const std::ptrdiff_t last = std::ptrdiff_t{height} - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        const pixel* const current = row_at(src, src_pitch, y);
        const bool inside = y > 0 && y < last;
        const pixel* above = y > 0 ? row_at(current, src_pitch, -1) : current;
        const pixel* below = y < last ? row_at(current, src_pitch, 1) : current;
        if (Edges == edge_rows::see_only_themselves && !inside) above = below = current;
        pixel* const top = row_at(dst, dst_pitch, Scale * y);
        pixel* const out[3] = {top, row_at(top, dst_pitch, 1), Scale == 3 ? row_at(top, dst_pitch, 2) : nullptr};
        const pixel* const in[5] = {nullptr, above, current, below, nullptr};
        Row(out, in, width);
    }
}

}  // namespace mervalo::hq
