// Writes the sample sprite as a PNG: `mervalo_sprite_generator assets/sprite.png`.
#include <cstdio>
#include <string>
#include <vector>

#include "output_file.h"
#include "png_io.h"
#include "sprite.h"

// Encodes the sprite in memory, then writes it to the one path given; exits 2 on wrong usage and 5
// when either step fails.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    // The || stops at the first failure, so the output path is not touched unless encoding
    // succeeded.
    if (!mervalo::tool::encode_png(mervalo::tool::sample_sprite(), bytes, error) ||
        !mervalo::tool::write_file_atomically(argv[1], bytes, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 5;
    }
    return 0;
}
