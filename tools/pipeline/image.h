// An image as the tool holds it between decoding, filtering and encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mervalo::tool {

// The most pixels an image, or an image between the filters of a chain, may have unless a host
// says otherwise.
inline constexpr std::uint64_t default_max_pixels = std::uint64_t{1} << 26;

// The palette of a palette PNG, kept so that a result that uses only its colours is written with it.
struct indexed_palette {
    std::vector<std::uint32_t> entries;  // 0xAARRGGBB in the file's order; alpha 0xFF past its tRNS entries
    std::size_t alpha_entries = 0;       // how many entries the file's tRNS gives an alpha
    int bit_depth = 8;                   // bits per index in the file
};

struct image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row after row, no padding
    bool has_alpha = false;             // false: alpha is 0xFF everywhere
    indexed_palette palette = {};       // no entries: not from a palette PNG
};

}  // namespace mervalo::tool
