// PNG decoding and encoding through libpng, from and to memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image.h"

namespace mervalo::tool {

struct png_limits {
    std::uint64_t max_pixels = default_max_pixels;
};

struct png_size {
    std::uint32_t width = 0, height = 0;
};

// The size a PNG's header states, without decoding anything; none when `bytes` do not start with a
// PNG signature and header.
std::optional<png_size> stated_size(std::span<const std::uint8_t> bytes);

// Decodes any PNG held in memory (palette, grey, grey+alpha, RGB, RGBA, 1- to 16-bit, interlaced) to
// 8-bit RGBA. `has_alpha` is set when the file carries an alpha channel or a transparent colour.
// Rejects images over `limits.max_pixels` before allocating them, truncated or corrupt files, and
// image data that inflates to more than the header's size. On failure returns false and sets
// `error` to one line; nothing is thrown and no jump escapes.
bool decode_png(std::span<const std::uint8_t> bytes, const png_limits& limits, image& out,
                std::string& error);

// Encodes 8-bit RGBA (has_alpha) or RGB into PNG bytes.
bool encode_png(const image& picture, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace mervalo::tool
