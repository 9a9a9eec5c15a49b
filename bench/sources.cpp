#include "sources.h"

#include <algorithm>
#include <random>

namespace mervalo::bench {
namespace {

constexpr pixel palette[] = {0x000000, 0xFFFFFF, 0x3C1E0A, 0x7F3F1F, 0xD8A060, 0x20A040,
                             0x106020, 0x2040C0, 0x60A0FF, 0xE03020, 0xF0D040, 0x808080,
                             0x404040, 0xC0C0C0, 0x8040A0, 0x00C0C0};
constexpr pixel outline = 0x101010;

pixel pick(std::mt19937& rng) { return palette[rng() % std::size(palette)]; }

// Paints a pixel-art scene in which every feature scales with the frame:
// a sky of banded gradients, dithered ground, outlined boxes and discs, and
// staircase diagonals.
class scene {
public:
    scene(std::ptrdiff_t width, std::ptrdiff_t height, std::mt19937& rng)
        : width_(width), height_(height), rng_(rng), pixels_(std::size_t(width * height)) {}

    void paint() {
        const std::ptrdiff_t horizon = height_ * 3 / 4;
        sky(horizon);
        ground(horizon);
        const std::ptrdiff_t unit = std::max<std::ptrdiff_t>(4, width_ / 48);
        const int objects = int(std::clamp<std::ptrdiff_t>(width_ * height_ / (unit * unit * 24), 8, 400));
        for (int i = 0; i < objects; ++i) {
            const std::ptrdiff_t w = unit + std::ptrdiff_t(rng_() % std::uint32_t(4 * unit));
            const std::ptrdiff_t h = unit + std::ptrdiff_t(rng_() % std::uint32_t(4 * unit));
            const std::ptrdiff_t x = std::ptrdiff_t(rng_() % std::uint32_t(width_));
            const std::ptrdiff_t y = std::ptrdiff_t(rng_() % std::uint32_t(height_));
            switch (rng_() % 4) {
                case 0: box(x, y, w, h, pick(rng_), false); break;
                case 1: box(x, y, w, h, pick(rng_), true); break;
                case 2: disc(x, y, w / 2, pick(rng_)); break;
                default: staircase(x, y, w, 1 + std::ptrdiff_t(rng_() % 3), pick(rng_)); break;
            }
        }
    }

    pixel at(std::ptrdiff_t x, std::ptrdiff_t y) const { return pixels_[std::size_t(y * width_ + x)]; }

private:
    void set(std::ptrdiff_t x, std::ptrdiff_t y, pixel p) {
        if (x >= 0 && x < width_ && y >= 0 && y < height_) pixels_[std::size_t(y * width_ + x)] = p;
    }

    // Bands of a few rows each, stepping from deep blue to pale blue.
    void sky(std::ptrdiff_t horizon) {
        const std::ptrdiff_t band = std::max<std::ptrdiff_t>(2, horizon / 24);
        for (std::ptrdiff_t y = 0; y < horizon; ++y) {
            const pixel step = pixel(y / band) * 6;
            const pixel colour = (0x20 + step) << 16 | (0x40 + step) << 8 | (0x90 + step / 2);
            for (std::ptrdiff_t x = 0; x < width_; ++x) set(x, y, colour);
        }
    }

    // A checkerboard dither of two greens, fading by ordered dither into brown.
    void ground(std::ptrdiff_t horizon) {
        for (std::ptrdiff_t y = horizon; y < height_; ++y) {
            const std::ptrdiff_t depth = (y - horizon) * 4 / std::max<std::ptrdiff_t>(1, height_ - horizon);
            for (std::ptrdiff_t x = 0; x < width_; ++x) {
                const bool odd = (x + y) % 2 != 0;
                const bool bayer = ((x % 2) * 2 + (y % 2)) < depth;
                set(x, y, bayer ? 0x7F3F1F : odd ? 0x20A040 : 0x106020);
            }
        }
    }

    void box(std::ptrdiff_t x0, std::ptrdiff_t y0, std::ptrdiff_t w, std::ptrdiff_t h, pixel colour,
             bool dithered) {
        for (std::ptrdiff_t y = y0; y < y0 + h; ++y)
            for (std::ptrdiff_t x = x0; x < x0 + w; ++x) {
                const bool edge = x == x0 || y == y0 || x == x0 + w - 1 || y == y0 + h - 1;
                set(x, y, edge ? outline : dithered && (x + y) % 2 != 0 ? 0xFFFFFF : colour);
            }
    }

    void disc(std::ptrdiff_t cx, std::ptrdiff_t cy, std::ptrdiff_t r, pixel colour) {
        for (std::ptrdiff_t y = -r; y <= r; ++y)
            for (std::ptrdiff_t x = -r; x <= r; ++x) {
                const std::ptrdiff_t d = x * x + y * y;
                if (d <= r * r) set(cx + x, cy + y, d > (r - 1) * (r - 1) ? outline : colour);
            }
    }

    // A line rising `step` pixels per column, one pixel thick.
    void staircase(std::ptrdiff_t x0, std::ptrdiff_t y0, std::ptrdiff_t length, std::ptrdiff_t step,
                   pixel colour) {
        for (std::ptrdiff_t i = 0; i < length; ++i)
            for (std::ptrdiff_t k = 0; k < step; ++k) set(x0 + i, y0 - i * step - k, colour);
    }

    std::ptrdiff_t width_, height_;
    std::mt19937& rng_;
    std::vector<pixel> pixels_;
};

}  // namespace

source_image::source_image(std::ptrdiff_t width, std::ptrdiff_t height, source_kind kind)
    : width_(width), height_(height), stride_(width + 2 * margin),
      pixels_(std::size_t(stride_ * (height + 2 * margin))) {
    std::mt19937 rng(std::uint32_t(width * 7919 + height));
    if (kind == source_kind::noise) {
        for (pixel& p : pixels_) p = rng();
        return;
    }
    scene s(width, height, rng);
    s.paint();
    for (std::ptrdiff_t y = 0; y < height; ++y)
        for (std::ptrdiff_t x = 0; x < width; ++x) at(x, y) = s.at(x, y);
    clamp_margin();
}

void source_image::clamp_margin() {
    for (std::ptrdiff_t y = -margin; y < height_ + margin; ++y)
        for (std::ptrdiff_t x = -margin; x < width_ + margin; ++x) {
            const std::ptrdiff_t cx = std::clamp<std::ptrdiff_t>(x, 0, width_ - 1);
            const std::ptrdiff_t cy = std::clamp<std::ptrdiff_t>(y, 0, height_ - 1);
            if (cx != x || cy != y) at(x, y) = at(cx, cy);
        }
}

}  // namespace mervalo::bench
