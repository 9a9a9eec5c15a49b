// Benchmark sources: images with a margin on every side, filled with
// pixel-art frames or noise, generated deterministically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mervalo.h"

namespace mervalo::bench {

using pixel = std::uint32_t;

// Wide enough for the reads of every filter.
inline constexpr std::ptrdiff_t margin = mervalo_widest_margin();

enum class source_kind {
    pixel_art,  // large flat areas, outlines, dithering and gradients
    busy_art,   // a screen of 16x16 tiles and sprites: outlines, dithers, one-pixel details
    noise,      // random 32-bit words
};

class source_image {
public:
    source_image(std::ptrdiff_t width, std::ptrdiff_t height, source_kind kind);

    std::uint32_t width() const { return std::uint32_t(width_); }
    std::uint32_t height() const { return std::uint32_t(height_); }
    const pixel* origin() const { return &pixels_[std::size_t(margin * stride_ + margin)]; }
    std::int32_t pitch() const { return std::int32_t(4 * stride_); }

    // The share of pixels whose 3x3 neighbourhood is not of one colour.
    double busy_share() const;

private:
    pixel& at(std::ptrdiff_t x, std::ptrdiff_t y) {
        return pixels_[std::size_t((y + margin) * stride_ + x + margin)];
    }
    // Repeats the edge pixels of the image into the margin.
    void clamp_margin();

    std::ptrdiff_t width_, height_, stride_;
    std::vector<pixel> pixels_;
};

}  // namespace mervalo::bench
