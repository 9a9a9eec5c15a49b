// Test images: a source with a margin on every side and any pitch (padding,
// bottom-up rows), random content of several kinds, and destinations whose
// row padding is filled with a marker that no filter may change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace mervalo::testing {

using pixel = std::uint32_t;

class frame {
public:
    // width x height pixels with `margin` pixels around them, `padding` more
    // pixels at the end of every row; bottom_up stores the rows in reverse
    // order (a negative pitch).
    frame(std::ptrdiff_t width, std::ptrdiff_t height, std::ptrdiff_t margin = 2,
          std::ptrdiff_t padding = 0, bool bottom_up = false);

    std::ptrdiff_t width() const { return width_; }
    std::ptrdiff_t height() const { return height_; }
    std::ptrdiff_t margin() const { return margin_; }

    pixel& at(std::ptrdiff_t x, std::ptrdiff_t y);
    pixel at(std::ptrdiff_t x, std::ptrdiff_t y) const;
    // The pixel at the nearest position inside the image.
    pixel clamped(std::ptrdiff_t x, std::ptrdiff_t y) const;

    const pixel* origin() const { return &storage_[std::size_t(origin_index_)]; }
    std::int32_t pitch() const { return std::int32_t(4 * row_step_); }

    // Sets every pixel, margin included.
    template <class Colour>
    void fill(Colour colour) {
        for (std::ptrdiff_t y = -margin_; y < height_ + margin_; ++y)
            for (std::ptrdiff_t x = -margin_; x < width_ + margin_; ++x) at(x, y) = colour(x, y);
    }

private:
    std::ptrdiff_t width_, height_, margin_;
    std::ptrdiff_t row_step_;  // in pixels, negative for bottom-up
    std::ptrdiff_t origin_index_;
    std::vector<pixel> storage_;
};

// Builds a frame from rows of pixels; the margin repeats the nearest edge pixel.
frame frame_from_rows(const std::vector<std::vector<pixel>>& rows, std::ptrdiff_t margin = 2);

// A frame of `background`, its margin of 2 included, with the pixels listed
// by (x, y) painted.
frame painted(std::ptrdiff_t width, std::ptrdiff_t height, pixel background,
              const std::map<std::pair<int, int>, pixel>& pixels);

// A destination of scale * width x scale * height pixels with padding after
// every row, prefilled with a marker.
class canvas {
public:
    static constexpr pixel marker = 0xDEADBEEFu;

    canvas(std::ptrdiff_t width, std::ptrdiff_t height, std::ptrdiff_t padding = 0);

    std::uint32_t* origin() { return storage_.data(); }
    std::int32_t pitch() const { return std::int32_t(4 * stride_); }
    pixel at(std::ptrdiff_t x, std::ptrdiff_t y) const { return storage_[std::size_t(y * stride_ + x)]; }

    // The block without its padding, row after row.
    std::vector<pixel> pixels() const;
    // True when no padding pixel has changed.
    bool padding_untouched() const;

private:
    std::ptrdiff_t width_, height_, stride_;
    std::vector<pixel> storage_;
};

// Kinds of random content, each aimed at a different part of the rules.
enum class content {
    random_words,   // any 32-bit word: the worst case for every rule
    few_colours,    // two or three colours, so equality rules fire often
    flag_bits,      // few colours, some equal but for bits 24-31
    near_colours,   // one colour with small channel offsets, near every threshold
    greys,          // grey levels in small steps
};

std::string to_string(content kind);
inline constexpr content all_contents[] = {content::random_words, content::few_colours,
                                           content::flag_bits, content::near_colours, content::greys};

// Fills the whole frame, margin included, with content of one kind.
void fill_random(frame& f, content kind, std::mt19937& rng);

// A printable description of the first difference between two images.
std::string first_difference(const std::vector<pixel>& expected, const std::vector<pixel>& actual,
                             std::ptrdiff_t width);

}  // namespace mervalo::testing
