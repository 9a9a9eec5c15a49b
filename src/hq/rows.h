// The plain row worker of every HQ filter, one neighbourhood after another,
// which the fast rows are tested against and which serves their ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hq/block_writer.h"
#include "hq/rules.h"
#include "pixel/pixel.h"

namespace mervalo::hq {

// Below this width HQ2x, HQ2xS and HQ3x render faster with four lanes than
// with eight, whose wider groups leave more of a row to the plain ends
// (measured on sprites of 16 pixels and up).
inline constexpr std::ptrdiff_t eight_lanes_from_width = 32;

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

}  // namespace mervalo::hq
