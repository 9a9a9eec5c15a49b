// Writes a small seed corpus for the animation fuzz target into a directory:
// one animation of three frames (transparency, a zero delay, a loop count)
// as APNG, GIF and WebP, a still image as each, and every file also cut in
// half.
//
//     mervalo_animation_seeds DIRECTORY
#include <cstdint>
#include <string>
#include <vector>

#include "animation.h"
#include "fuzz/seed_files.h"

namespace {

using mervalo::tool::animation;
using mervalo::tool::image_format;

animation drawn(std::uint32_t frame_count, std::uint32_t width, std::uint32_t height) {
    animation frames{width, height, {}, 3, frame_count > 1};
    for (std::uint32_t k = 0; k < frame_count; ++k) {
        mervalo::tool::image picture{width, height, {}, true, {}};
        for (std::uint32_t i = 0; i < width * height; ++i)
            picture.pixels.push_back((i + k) % 4 == 0 ? 0u : 0xFF000000u | ((i * 37 + k * 91) % 5) * 0x332211u);
        frames.frames.push_back({std::move(picture), k == 1 ? 0u : 70u * (k + 1)});
    }
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    const char* directory = mervalo::fuzz::seed_directory(argc, argv);
    if (directory == nullptr) return 2;
    const struct {
        const char* name;
        image_format format;
    } formats[] = {{"apng", image_format::apng}, {"gif", image_format::gif}, {"webp", image_format::webp}};
    bool ok = true;
    for (const auto& format : formats)
        for (const animation& frames : {drawn(3, 5, 4), drawn(1, 3, 2)}) {
            std::vector<std::uint8_t> bytes;
            std::string error;
            if (!mervalo::tool::encode_animation(frames, format.format, mervalo::tool::png_compression::fast,
                                                 mervalo::tool::inline_bands(), bytes, error)) {
                std::fprintf(stderr, "cannot encode a %s seed: %s\n", format.name, error.c_str());
                return 1;
            }
            const std::string name = std::string(directory) + "/" + (frames.animated ? "animated." : "still.") + format.name;
            const std::string_view whole(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            ok = mervalo::fuzz::write_seed_file(name, whole) &&
                 mervalo::fuzz::write_seed_file(name + ".half", whole.substr(0, whole.size() / 2)) && ok;
        }
    return ok ? 0 : 1;
}
