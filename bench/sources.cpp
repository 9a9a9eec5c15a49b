/*
 * Generates the benchmark images. The constructor seeds a random generator from the frame size,
 * then either fills the whole buffer with random words or lets one of two painters draw the frame.
 * A painter works in its own buffer without a margin; the result is copied into the middle of the
 * image, and the edge pixels are then spread into the margin. Both painters layer their shapes,
 * later ones covering earlier ones, and share the constructor's generator, so adding or removing a
 * draw changes what is painted after it.
 */
#include "sources.h"

#include <algorithm>
#include <random>

namespace mervalo::bench {
namespace {

constexpr pixel palette[] = {0x000000, 0xFFFFFF, 0x3C1E0A, 0x7F3F1F, 0xD8A060, 0x20A040,
                             0x106020, 0x2040C0, 0x60A0FF, 0xE03020, 0xF0D040, 0x808080,
                             0x404040, 0xC0C0C0, 0x8040A0, 0x00C0C0};
constexpr pixel outline = 0x101010;

// Takes one value from the generator; the palette has 16 entries, so each is equally likely.
pixel pick(std::mt19937& rng) { return palette[rng() % std::size(palette)]; }

// Paints a pixel-art scene in which every feature scales with the frame:
// a sky of banded gradients, dithered ground, outlined boxes and discs, and
// staircase diagonals.
class scene {
public:
    // Keeps a reference to the generator, which must outlive the scene and is advanced by
    // painting.
    scene(std::ptrdiff_t width, std::ptrdiff_t height, std::mt19937& rng)
        : width_(width), height_(height), rng_(rng), pixels_(std::size_t(width * height)) {}

    void paint() {
        const std::ptrdiff_t horizon = height_ * 3 / 4;
        sky(horizon);
        ground(horizon);
        // The unit grows with the width: 40 pixels at 1920, 80 at 3840, and never below 4.
        const std::ptrdiff_t unit = std::max<std::ptrdiff_t>(4, width_ / 48);
        // Dividing the area by the unit squared keeps the number of objects similar across large
        // frames: 1920x1080 gives 2073600 / 38400 = 54, and 3840x2160 also 54. A 16x16 frame would
        // get 0 and is raised to 8.
        const int objects = int(std::clamp<std::ptrdiff_t>(width_ * height_ / (unit * unit * 24), 8, 400));
        for (int i = 0; i < objects; ++i) {
            // Sides run from unit to 5 * unit - 1, so 40 to 199 pixels at width 1920. The height
            // is drawn even for discs and staircases, which do not use it.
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
    // Drops pixels outside the frame, so the shapes can hang over an edge without checks of their
    // own.
    void set(std::ptrdiff_t x, std::ptrdiff_t y, pixel p) {
        if (x >= 0 && x < width_ && y >= 0 && y < height_) pixels_[std::size_t(y * width_ + x)] = p;
    }

    // Bands of a few rows each, stepping from deep blue to pale blue.
    void sky(std::ptrdiff_t horizon) {
        const std::ptrdiff_t band = std::max<std::ptrdiff_t>(2, horizon / 24);
        for (std::ptrdiff_t y = 0; y < horizon; ++y) {
            // At height 1080 the horizon is 810 and a band 33 rows, so the last step is 24 * 6 =
            // 144. The largest channel is then 0x90 + 72 = 216, which still fits its byte.
            const pixel step = pixel(y / band) * 6;
            const pixel colour = (0x20 + step) << 16 | (0x40 + step) << 8 | (0x90 + step / 2);
            for (std::ptrdiff_t x = 0; x < width_; ++x) set(x, y, colour);
        }
    }

    // A checkerboard dither of two greens, fading by ordered dither into brown.
    void ground(std::ptrdiff_t horizon) {
        for (std::ptrdiff_t y = horizon; y < height_; ++y) {
            // Splits the ground into four bands of depth 0 to 3.
            const std::ptrdiff_t depth = (y - horizon) * 4 / std::max<std::ptrdiff_t>(1, height_ - horizon);
            for (std::ptrdiff_t x = 0; x < width_; ++x) {
                const bool odd = (x + y) % 2 != 0;
                // The parities of x and y give each pixel of a 2x2 block a threshold from 0 to 3.
                // Depth 0 turns none of them brown, depth 1 one in four and depth 3 three in four.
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
                // Compares squared distances, so no root is needed. With r = 5, pixels up to 25
                // are painted and those above 16 form the outline.
                const std::ptrdiff_t d = x * x + y * y;
                if (d <= r * r) set(cx + x, cy + y, d > (r - 1) * (r - 1) ? outline : colour);
            }
    }

    // A line rising `step` pixels per column, one pixel thick.
    void staircase(std::ptrdiff_t x0, std::ptrdiff_t y0, std::ptrdiff_t length, std::ptrdiff_t step,
                   pixel colour) {
        // Rising means a smaller y. With a step of 2, column 0 covers y0 and y0 - 1 and column 1
        // covers y0 - 2 and y0 - 3, so the columns leave no vertical gap.
        for (std::ptrdiff_t i = 0; i < length; ++i)
            for (std::ptrdiff_t k = 0; k < step; ++k) set(x0 + i, y0 - i * step - k, colour);
    }

    std::ptrdiff_t width_, height_;
    std::mt19937& rng_;
    std::vector<pixel> pixels_;
};

// A game screen of 16x16 cells: a tile map (bricks, grass dithered into the
// soil, stone with specks, water in ordered stripes, plain floor) under
// scattered sprites with one-pixel outlines, eyes and highlights.
class busy_scene {
public:
    busy_scene(std::ptrdiff_t width, std::ptrdiff_t height, std::mt19937& rng)
        : width_(width), height_(height), rng_(rng), pixels_(std::size_t(width * height)) {}

    void paint() {
        // Kinds 4 to 6 all fall through to plain floor, about three tiles in seven. Tiles that
        // pass the right or bottom edge are clipped by set: at height 1080 the last row of tiles
        // shows 8 rows.
        for (std::ptrdiff_t ty = 0; ty < height_; ty += 16)
            for (std::ptrdiff_t tx = 0; tx < width_; tx += 16) tile(tx, ty, rng_() % 7);
        // One sprite for every six cells' worth of area: 1350 at 1920x1080, and none below 1536
        // pixels.
        const std::ptrdiff_t sprites = width_ * height_ / (16 * 16 * 6);
        for (std::ptrdiff_t i = 0; i < sprites; ++i)
            sprite(std::ptrdiff_t(rng_() % std::uint32_t(width_)), std::ptrdiff_t(rng_() % std::uint32_t(height_)),
                   pick(rng_));
    }

    pixel at(std::ptrdiff_t x, std::ptrdiff_t y) const { return pixels_[std::size_t(y * width_ + x)]; }

private:
    void set(std::ptrdiff_t x, std::ptrdiff_t y, pixel p) {
        if (x >= 0 && x < width_ && y >= 0 && y < height_) pixels_[std::size_t(y * width_ + x)] = p;
    }

    void tile(std::ptrdiff_t x0, std::ptrdiff_t y0, std::uint32_t kind) {
        for (std::ptrdiff_t y = 0; y < 16; ++y)
            for (std::ptrdiff_t x = 0; x < 16; ++x) {
                pixel p = 0x606070;
                switch (kind) {
                    case 0:  // bricks: mortar every 8 rows, joints staggered
                        // Mortar lies in rows 7 and 15. The joint is at x = 15 in the upper course
                        // and at x = 7 in the lower one, where 8 is added before the remainder.
                        p = y % 8 == 7 || (x + (y / 8 % 2) * 8) % 16 == 15 ? 0xC0C0B0 : 0xA04030;
                        break;
                    case 1:  // grass, dithered into the soil along its lower edge
                        p = y >= 12 && (x + y) % 2 != 0 ? 0x7F3F1F : 0x20A040;
                        break;
                    // Draws from the generator for every pixel, clipped ones included, so a stone
                    // tile shifts the random sequence for all that follows.
                    case 2: p = rng_() % 40 == 0 ? 0x404048 : 0x808088; break;  // stone with specks
                    // Two pixels in six are light, and the stripes move two pixels left with each
                    // row: x = 0, 1, 6, 7 in row 0, then 4, 5, 10, 11 in row 1.
                    case 3: p = (x + 2 * y) % 6 < 2 ? 0x60A0FF : 0x2040C0; break;  // water
                    default: break;  // floor
                }
                set(x0 + x, y0 + y, p);
            }
    }

    // A 16x16 figure: an outlined body, two eyes, a highlight.
    void sprite(std::ptrdiff_t x0, std::ptrdiff_t y0, pixel colour) {
        for (std::ptrdiff_t y = 1; y < 15; ++y)
            for (std::ptrdiff_t x = 2; x < 14; ++x) {
                // Doubled coordinates put the centre at 7.5, between pixels, without fractions.
                // The limits 169 and 121 are the squares of 13 and 11, radii of 6.5 and 5.5
                // pixels. In row 7, x = 2 gives 122, outline, and x = 3 gives 82, body.
                const std::ptrdiff_t dx = 2 * x - 15, dy = 2 * y - 15;
                const std::ptrdiff_t d = dx * dx + dy * dy;
                if (d <= 169) set(x0 + x, y0 + y, d > 121 ? outline : colour);
            }
        set(x0 + 6, y0 + 6, 0xFFFFFF), set(x0 + 9, y0 + 6, 0xFFFFFF);
        set(x0 + 6, y0 + 7, 0x000000), set(x0 + 9, y0 + 7, 0x000000);
        set(x0 + 5, y0 + 4, 0xF0F0F0);
    }

    std::ptrdiff_t width_, height_;
    std::mt19937& rng_;
    std::vector<pixel> pixels_;
};

}  // namespace

// The members are initialised in their declared order, so stride_ must stay declared before
// pixels_, whose size uses it.
source_image::source_image(std::ptrdiff_t width, std::ptrdiff_t height, source_kind kind)
    : width_(width), height_(height), stride_(width + 2 * margin),
      pixels_(std::size_t(stride_ * (height + 2 * margin))) {
    // Only the size enters the seed, so images of equal size start from the same sequence,
    // whatever their kind.
    std::mt19937 rng(std::uint32_t(width * 7919 + height));
    if (kind == source_kind::noise) {
        // Fills the margin with noise as well, so returning before clamp_margin leaves no part
        // unset.
        for (pixel& p : pixels_) p = rng();
        return;
    }
    const auto copy = [&](const auto& painted) {
        for (std::ptrdiff_t y = 0; y < height; ++y)
            for (std::ptrdiff_t x = 0; x < width; ++x) at(x, y) = painted.at(x, y);
    };
    if (kind == source_kind::busy_art) {
        busy_scene s(width, height, rng);
        s.paint();
        copy(s);
    } else {
        scene s(width, height, rng);
        s.paint();
        copy(s);
    }
    // Must follow the copy, as it reads the finished edge pixels.
    clamp_margin();
}

double source_image::busy_share() const {
    std::ptrdiff_t busy = 0;
    for (std::ptrdiff_t y = 0; y < height_; ++y)
        for (std::ptrdiff_t x = 0; x < width_; ++x) {
            // Indexes past the margin by hand, because at() is not const. At the frame's border
            // the neighbours come from the margin: repeated edge pixels in painted frames, random
            // words in noise.
            const pixel c = pixels_[std::size_t((y + margin) * stride_ + x + margin)];
            bool uniform = true;
            for (std::ptrdiff_t dy = -1; dy <= 1; ++dy)
                for (std::ptrdiff_t dx = -1; dx <= 1; ++dx)
                    uniform = uniform && pixels_[std::size_t((y + dy + margin) * stride_ + x + dx + margin)] == c;
            busy += uniform ? 0 : 1;
        }
    return double(busy) / double(width_ * height_);
}

void source_image::clamp_margin() {
    for (std::ptrdiff_t y = -margin; y < height_ + margin; ++y)
        for (std::ptrdiff_t x = -margin; x < width_ + margin; ++x) {
            // Finds the nearest pixel inside the image: (-2, 5) takes its value from (0, 5). Both
            // sides must be at least 1, or the clamp range is empty.
            const std::ptrdiff_t cx = std::clamp<std::ptrdiff_t>(x, 0, width_ - 1);
            const std::ptrdiff_t cy = std::clamp<std::ptrdiff_t>(y, 0, height_ - 1);
            // Inside pixels are left alone and are the only ones read, so the order of the visits
            // does not matter.
            if (cx != x || cy != y) at(x, y) = at(cx, cy);
        }
}

}  // namespace mervalo::bench
