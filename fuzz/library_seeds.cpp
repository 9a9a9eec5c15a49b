// Writes a seed corpus for the library fuzz target into a directory: for
// every filter id (and one out of range), frames of 100x70 and 220x12 drawn
// as pixel art in two and four colours, a smaller frame of colours near one
// another and one of raw pixels, some stored bottom-up or with padded rows.
// Without them the fuzzer's inputs grow a few bytes at a time and its frames
// stay small.
//
//     mervalo_library_seeds DIRECTORY
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/render_input.h"
#include "fuzz/seed_files.h"
#include "mervalo.h"

namespace {

using namespace mervalo::fuzz;

constexpr std::uint32_t margin = mervalo_widest_margin();

struct frame_seed {
    const char* name;
    content_kind kind;
    std::uint16_t width_choice;
    std::uint8_t height;
    std::uint8_t flags;
    std::uint8_t padding;  // of either image's rows, in pixels
};

constexpr frame_seed frame_seeds[] = {
    {"sprite4", content_kind::alpha_pair, 100, 70, 0, 0},
    {"sprite2_flipped", content_kind::two_colours, 100, 70,
     case_flag::source_bottom_up | case_flag::target_bottom_up, 3},
    {"wide2", content_kind::two_colours, 20, 12, case_flag::wide, 1},  // 220 wide
    {"near", content_kind::near, 40, 30, case_flag::target_bottom_up, 0},
    {"raw", content_kind::raw, 17, 11, case_flag::source_bottom_up, 5},
};

// Four colours of pixel art over the frame and its margin: a disc with an
// outline, diagonal lines of either slope, a checkerboard, a stair and lone
// pixels on the background, so that the filters' corner and equality rules
// meet every neighbourhood.
std::uint32_t sprite_colour(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    const std::int64_t dx = x - width / 4, dy = y - height / 2, r = height / 3;
    const std::int64_t d = dx * dx + dy * dy;
    if (d <= r * r) return d >= (r - 2) * (r - 2) ? 2 : 1;
    if (x > width / 2 && y < height / 2) return (x + y) % 7 == 0 || (x - y) % 11 == 0 ? 3 : 0;
    if (x > width / 2) return ((x / 2 + y / 2) & 1) != 0 ? 1 : 3;
    if (y > height - height / 4) return x / 3 > height - y ? 2 : 0;
    return (x * 7 + y * 13) % 29 == 0 ? 3 : 0;
}

std::vector<std::uint32_t> pixel_values(const frame_seed& s, std::uint32_t width) {
    std::vector<std::uint32_t> values;
    const std::int64_t w = width, h = s.height, m = margin;
    for (std::int64_t y = -m; y < h + m; ++y)
        for (std::int64_t x = -m; x < w + m; ++x) {
            const std::uint32_t colour = sprite_colour(x, y, w, h);
            switch (s.kind) {
                case content_kind::two_colours: values.push_back(colour & 1); break;
                case content_kind::alpha_pair: values.push_back(colour); break;
                case content_kind::near:
                    values.push_back(std::uint32_t((x * 3 + y) & 15) | std::uint32_t((y * 5) & 15) << 4 |
                                     (colour * 5) << 8);
                    break;
                case content_kind::raw:
                    values.push_back(0x10305070u * (colour + 1) ^ std::uint32_t(x & 3) << 24);
                    break;
            }
        }
    return values;
}

render_input input_for(std::uint32_t id, const frame_seed& s) {
    render_input r;
    r.id_choice = std::uint8_t(id);
    r.flags = s.flags;
    r.width_choice = s.width_choice;
    r.height_choice = s.height;
    r.source_padding_choice = s.padding;
    r.target_padding_choice = std::uint8_t(s.padding * 2);
    r.source_layout_choice = std::uint8_t(id);
    r.target_layout_choice = std::uint8_t(id + 1);
    r.kind_choice = std::uint8_t(s.kind);
    r.palette = {0xFF203040u, 0xFFF8D030u, 0xFFC02828u, 0x805080E0u};
    r.alpha_choice = 0x7F;
    const std::uint32_t width = (s.flags & case_flag::wide) ? 200u + s.width_choice : s.width_choice;
    r.pixels = packed(pixel_values(s, width), bits_per_pixel(s.kind));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const char* directory = seed_directory(argc, argv);
    if (directory == nullptr) return 2;
    // The ids of the filters, "None" and the first one past them.
    for (std::uint32_t id = 0; id <= MERVALO_FILTER_COUNT; ++id)
        for (const frame_seed& s : frame_seeds) {
            const std::vector<std::uint8_t> bytes = bytes_of(input_for(id, s));
            const std::string path = std::string(directory) + "/" + std::to_string(id) + "-" + s.name;
            if (!write_seed_file(path, std::string(bytes.begin(), bytes.end()))) return 1;
        }
    return 0;
}
