// An image as the tool holds it between decoding, filtering and encoding.
#pragma once

#include <cstdint>
#include <vector>

namespace mervalo::tool {

struct image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row after row, no padding
    bool has_alpha = false;             // false: alpha is 0xFF everywhere
};

}  // namespace mervalo::tool
