// The frame walk and row worker that HQ3x and HQ3xS share; they differ only
// in how a neighbourhood becomes a pattern and in their rule tables.
//
// Nothing outside the image is read: the first and the last row stand in for
// both of their vertical neighbours (so every row of a frame of height 1 or 2
// sees only itself), and the edge columns for their missing side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hq/hq3x_rules.h"
#include "pixel/pixel.h"

namespace mervalo::hq::three_by_three {

using classifier = std::uint8_t (*)(const neighbourhood&);

template <classifier Pattern, const rule_table& Rules>
void hq3x_row(pixel* top, pixel* middle, pixel* bottom, const pixel* above, const pixel* current,
              const pixel* below, std::uint32_t width) {
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        const neighbourhood w{above[left],  above[x],  above[right],  current[left], current[right],
                              below[left],  below[x],  below[right],  current[x]};
        block_writers<Rules>[Pattern(w)](w, top + 3 * x, middle + 3 * x, bottom + 3 * x);
    });
}

// Both pitches are used as they are given.
template <classifier Pattern, const rule_table& Rules>
void render_blocks(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                   std::uint32_t width, std::uint32_t height) {
    const std::ptrdiff_t last = std::ptrdiff_t{height} - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        const pixel* current = row_at(src, src_pitch, y);
        // One distance up and down: none in the first and the last row.
        const std::ptrdiff_t vertical = y > 0 && y < last ? src_pitch : 0;
        pixel* top = row_at(dst, dst_pitch, 3 * y);
        hq3x_row<Pattern, Rules>(top, row_at(top, dst_pitch, 1), row_at(top, dst_pitch, 2),
                                 row_at(current, vertical, -1), current, row_at(current, vertical, 1), width);
    }
}

}  // namespace mervalo::hq::three_by_three
