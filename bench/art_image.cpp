// Writes the inputs of the end-to-end table, made from the benchmark's busy frame:
//   mervalo_bench_art OUT.png WxH rgba   the frame as an artist's RGBA picture (see below)
//   mervalo_bench_art OUT.png WxH rgb    the same picture without its transparency
//   mervalo_bench_art OUT.raw WxH bgr0   the busy frame itself as one raw frame for `mervalo pipe`
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "png_io.h"
#include "sources.h"

namespace {

using mervalo::bench::pixel;
using mervalo::bench::source_image;

constexpr pixel floor_colour = 0x606070;  // the busy frame's plain floor tiles
constexpr std::uint32_t region_side = 48;  // three tiles

bool is_water(pixel colour) { return colour == 0x60A0FF || colour == 0x2040C0; }

pixel frame_pixel(const source_image& frame, std::uint32_t x, std::uint32_t y) {
    const auto* row = reinterpret_cast<const pixel*>(reinterpret_cast<const char*>(frame.origin()) +
                                                     std::ptrdiff_t{frame.pitch()} * y);
    return row[x] & 0xFFFFFF;
}

// How one 48x48 region of the picture is lit: a factor in 32nds for each channel, and whether its
// floor is cut out.
struct region_look {
    std::uint32_t red, green, blue;
    bool floor_cut_out;
};

std::vector<region_look> region_looks(std::uint32_t columns, std::uint32_t rows) {
    std::mt19937 rng(columns * 131 + rows);
    std::vector<region_look> looks(std::size_t{columns} * rows);
    const auto factor = [&] { return std::uint32_t(24 + rng() % 17); };
    for (region_look& look : looks) look = {factor(), factor(), factor(), rng() % 3 == 0};
    return looks;
}

std::uint32_t lit(std::uint32_t channel, std::uint32_t factor) { return std::min(255u, channel * factor / 32); }

// The busy frame as a picture: every region tinted by its own light, so that the tiles keep their
// flat areas and outlines but the picture has hundreds of colours; with transparency, the floor of
// a third of the regions cut out (a sprite layer over holes) and the water half transparent.
mervalo::tool::image art_picture(const source_image& frame, bool transparency) {
    const std::uint32_t width = frame.width(), height = frame.height();
    const std::uint32_t columns = (width + region_side - 1) / region_side;
    const std::vector<region_look> looks = region_looks(columns, (height + region_side - 1) / region_side);
    mervalo::tool::image picture{width, height, std::vector<std::uint32_t>(std::size_t{width} * height), transparency};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const pixel colour = frame_pixel(frame, x, y);
            const region_look& look = looks[std::size_t{y / region_side} * columns + x / region_side];
            std::uint32_t alpha = 0xFF;
            if (transparency && colour == floor_colour && look.floor_cut_out) alpha = 0;
            else if (transparency && is_water(colour)) alpha = 0x90;
            const pixel tinted = lit(colour >> 16, look.red) << 16 | lit(colour >> 8 & 0xFF, look.green) << 8 |
                                 lit(colour & 0xFF, look.blue);
            picture.pixels[std::size_t{y} * width + x] = alpha == 0 ? 0 : alpha << 24 | tinted;
        }
    return picture;
}

// The frame's pixels as bgr0 bytes, rows without padding.
std::vector<std::uint8_t> raw_frame(const source_image& frame) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t{4} * frame.width() * frame.height());
    for (std::uint32_t y = 0; y < frame.height(); ++y)
        for (std::uint32_t x = 0; x < frame.width(); ++x) {
            const pixel colour = frame_pixel(frame, x, y);
            bytes.insert(bytes.end(), {std::uint8_t(colour), std::uint8_t(colour >> 8), std::uint8_t(colour >> 16), 0});
        }
    return bytes;
}

// "1920x1080"; false for anything else or a side of 0.
bool parse_size(const char* text, std::uint32_t& width, std::uint32_t& height) {
    char end = 0;
    return std::sscanf(text, "%ux%u%c", &width, &height, &end) == 2 && width > 0 && height > 0;
}

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file.flush());
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t width = 0, height = 0;
    const std::string kind = argc == 4 ? argv[3] : "";
    if (argc != 4 || !parse_size(argv[2], width, height) ||
        (kind != "rgba" && kind != "rgb" && kind != "bgr0")) {
        std::fprintf(stderr, "usage: %s OUT WxH rgba|rgb|bgr0\n", argv[0]);
        return 2;
    }
    const source_image frame(width, height, mervalo::bench::source_kind::busy_art);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (kind == "bgr0") bytes = raw_frame(frame);
    else if (!mervalo::tool::encode_png(art_picture(frame, kind == "rgba"), bytes, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!write_bytes(argv[1], bytes)) {
        std::fprintf(stderr, "%s: cannot write it\n", argv[1]);
        return 1;
    }
    return 0;
}
