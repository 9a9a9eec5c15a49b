// What each registry entry may touch: its scale, its minimum size and the
// source positions it may read, as row spans of the guard-page helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/guarded.h"

namespace mervalo::testing {

using read_region = std::function<std::vector<row_span>(std::ptrdiff_t width, std::ptrdiff_t height)>;

// Reads nothing outside the image.
read_region inside_image();
// Reads columns -left .. width-1+right of rows -above .. height-1+below.
read_region with_margin(std::ptrdiff_t left, std::ptrdiff_t right, std::ptrdiff_t above,
                        std::ptrdiff_t below);
// Edge neighbours out to `depth` pixels, plus the diagonals nearer in: rows
// beyond the image are read over a narrower span the further out they lie.
read_region cross(std::ptrdiff_t depth);

// Outer corners of the SaI margin, as bits.
enum margin_corner : unsigned { top_left = 1, top_right = 2, bottom_left = 4, bottom_right = 8 };
inline constexpr unsigned all_corners = top_left | top_right | bottom_left | bottom_right;
// The SaI window margin, columns -1 .. width+1 of rows -1 .. height+1, less
// the outer corner pixels named in `excluded`.
read_region sai_margin(unsigned excluded);

struct filter_contract {
    std::uint32_t id;
    std::ptrdiff_t scale;
    std::ptrdiff_t min_width;   // 0: none
    std::ptrdiff_t min_height;  // 0: none
    read_region reads;          // "None" reads nothing
};

// One entry per registry id, in id order.
const std::vector<filter_contract>& registry_contracts();

}  // namespace mervalo::testing
