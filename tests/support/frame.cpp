/*
 * Stores test images in flat vectors and fills them with known or random pixels. A frame maps (x,
 * y), margin included, to an index through origin_index_ and row_step_, so the same picture can
 * lie top-down, bottom-up or padded without a change to the code that reads it. Its content comes
 * from fill, which asks a colour function for each position in row order. A canvas works the other
 * way round: it starts as markers, a filter writes into it, and pixels and padding_untouched read
 * it back.
 */
#include "support/frame.h"

#include <algorithm>
#include <cstdio>

namespace mervalo::testing {

frame::frame(std::ptrdiff_t width, std::ptrdiff_t height, std::ptrdiff_t margin, std::ptrdiff_t padding,
             bool bottom_up)
    : width_(width), height_(height), margin_(margin) {
    const std::ptrdiff_t stride = width + 2 * margin + padding;
    const std::ptrdiff_t rows = height + 2 * margin;
    // At least one pixel is allocated, so a top-down 0x0 frame without a margin still has an
    // element for origin to point at.
    storage_.assign(std::size_t(std::max<std::ptrdiff_t>(stride * rows, 1)), 0);
    row_step_ = bottom_up ? -stride : stride;
    // For 3x2 pixels, margin 2 and padding 1, the stride is 8 and there are 6 rows. Top-down,
    // pixel (0, 0) is at 2 * 8 + 2 = 18; bottom-up it is at 3 * 8 + 2 = 26, and row 1 lies 8
    // lower, at 18.
    const std::ptrdiff_t first_row = bottom_up ? rows - 1 - margin : margin;
    origin_index_ = first_row * stride + margin;
}

pixel& frame::at(std::ptrdiff_t x, std::ptrdiff_t y) {
    // The vector's at throws for an index outside the storage. An x beyond its row's margin can
    // still land in a neighbouring row unnoticed.
    return storage_.at(std::size_t(origin_index_ + y * row_step_ + x));
}

pixel frame::at(std::ptrdiff_t x, std::ptrdiff_t y) const {
    return storage_.at(std::size_t(origin_index_ + y * row_step_ + x));
}

pixel frame::clamped(std::ptrdiff_t x, std::ptrdiff_t y) const {
    // The image needs at least one pixel: std::clamp requires its lower bound not to exceed the
    // upper one.
    return at(std::clamp<std::ptrdiff_t>(x, 0, width_ - 1), std::clamp<std::ptrdiff_t>(y, 0, height_ - 1));
}

frame frame_from_rows(const std::vector<std::vector<pixel>>& rows, std::ptrdiff_t margin) {
    const auto height = std::ptrdiff_t(rows.size());
    // The first row sets the width, and an empty list throws here. The other rows must be at least
    // as long, as they are indexed unchecked below.
    const auto width = std::ptrdiff_t(rows.at(0).size());
    frame f(width, height, margin);
    f.fill([&](std::ptrdiff_t x, std::ptrdiff_t y) {
        return rows[std::size_t(std::clamp<std::ptrdiff_t>(y, 0, height - 1))]
                   [std::size_t(std::clamp<std::ptrdiff_t>(x, 0, width - 1))];
    });
    return f;
}

canvas::canvas(std::ptrdiff_t width, std::ptrdiff_t height, std::ptrdiff_t padding)
    : width_(width), height_(height), stride_(width + padding),
      storage_(std::size_t(std::max<std::ptrdiff_t>((width + padding) * height, 1)), marker) {}

std::vector<pixel> canvas::pixels() const {
    std::vector<pixel> out;
    out.reserve(std::size_t(width_ * height_));
    for (std::ptrdiff_t y = 0; y < height_; ++y)
        for (std::ptrdiff_t x = 0; x < width_; ++x) out.push_back(at(x, y));
    return out;
}

bool canvas::padding_untouched() const {
    // Without padding the inner loop has nothing to visit and the answer is true.
    for (std::ptrdiff_t y = 0; y < height_; ++y)
        for (std::ptrdiff_t x = width_; x < stride_; ++x)
            if (at(x, y) != marker) return false;
    return true;
}

std::string to_string(content kind) {
    switch (kind) {
        case content::random_words: return "random_words";
        case content::few_colours: return "few_colours";
        case content::flag_bits: return "flag_bits";
        case content::near_colours: return "near_colours";
        case content::greys: return "greys";
    }
    return "?";
}

void fill_random(frame& f, content kind, std::mt19937& rng) {
    std::uniform_int_distribution<std::uint32_t> word;
    const pixel base = word(rng) & 0xFFFFFFu;
    std::vector<pixel> palette;
    const auto colours = 2 + rng() % 2;
    for (std::uint32_t i = 0; i < colours; ++i) palette.push_back(word(rng) & 0xFFFFFFu);
    // A twin of the first colour that differs just in bits 24-31, which the other palette colours
    // have at zero.
    if (kind == content::flag_bits) palette.push_back(palette[0] | 0xFF000000u);
    // Moves one channel of the base by -12 to 12. The clamp keeps it within its own byte: 250 + 12
    // gives 255 rather than a carry into the next channel.
    const auto offset = [&](int channel_shift) {
        const int delta = int(rng() % 25) - 12;
        const int value = std::clamp(int((base >> channel_shift) & 0xFF) + delta, 0, 255);
        return pixel(value) << channel_shift;
    };
    f.fill([&](std::ptrdiff_t, std::ptrdiff_t) -> pixel {
        switch (kind) {
            case content::random_words: return word(rng);
            case content::few_colours:
            case content::flag_bits: return palette[rng() % palette.size()];
            case content::near_colours: return offset(16) | offset(8) | offset(0);
            case content::greys: {
                // Levels run from 64 to 221, so the product copies the byte into three channels
                // without a carry: 0x44 gives 0x444444. About one pixel in eight is a single level
                // off the steps of 4.
                const pixel level = 0x40 + 4 * (rng() % 40) + (rng() % 8 == 0 ? 1 : 0);
                return level * 0x010101u;
            }
        }
        return 0;
    });
}

frame painted(std::ptrdiff_t width, std::ptrdiff_t height, pixel background,
              const std::map<std::pair<int, int>, pixel>& pixels) {
    frame f(width, height, 2);
    f.fill([&](std::ptrdiff_t x, std::ptrdiff_t y) {
        // fill also visits the margin, so a key such as (-1, 0) paints a margin pixel.
        const auto it = pixels.find({int(x), int(y)});
        return it == pixels.end() ? background : it->second;
    });
    return f;
}

std::string first_difference(const std::vector<pixel>& expected, const std::vector<pixel>& actual,
                             std::ptrdiff_t width) {
    if (expected.size() != actual.size()) return "sizes differ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            char text[128];
            // The index is split by the image width: with width 3, index 7 is (1, 2). A width of 0
            // cannot get here, because such images have no pixels to differ.
            std::snprintf(text, sizeof text, "first difference at (%td, %td): expected %08X, got %08X",
                          std::ptrdiff_t(i) % width, std::ptrdiff_t(i) / width, expected[i], actual[i]);
            return text;
        }
    }
    return "equal";
}

}  // namespace mervalo::testing
