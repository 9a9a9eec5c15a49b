// Writes the sample sprite as a PNG: `mervalo_sprite_generator assets/sprite.png`, or with a size
// (`512x512`) a sheet of it that large.
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "output_file.h"
#include "png_io.h"
#include "sprite.h"

int main(int argc, char** argv) {
    using namespace mervalo::tool;
    frame_size size;
    if ((argc != 2 && argc != 3) || (argc == 3 && !parse_frame_size(argv[2], size))) {
        std::fprintf(stderr, "usage: %s OUT.png [WxH]\n", argv[0]);
        return exit_usage;
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!encode_png(argc == 3 ? sample_sheet(size.width, size.height) : sample_sprite(), bytes, error) ||
        !write_file_atomically(argv[1], bytes, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return exit_output;
    }
    return exit_success;
}
