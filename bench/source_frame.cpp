// Writes a benchmark source, its margin included, for benchmarks of other
// builds of the library (bench/wasm_bench.mjs):
//   mervalo_bench_source_frame busy|art WxH OUT
// OUT holds four little-endian 32-bit words, width, height, margin and the
// row stride in pixels, then the rows from the first margin row on.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "sources.h"

int main(int argc, char** argv) {
    using namespace mervalo::bench;
    unsigned width = 0, height = 0;
    char end = 0;
    const bool busy = argc == 4 && std::strcmp(argv[1], "busy") == 0;
    if (argc != 4 || (!busy && std::strcmp(argv[1], "art") != 0) ||
        std::sscanf(argv[2], "%ux%u%c", &width, &height, &end) != 2 || width == 0 || height == 0) {
        std::fprintf(stderr, "usage: %s busy|art WxH OUT\n", argv[0]);
        return 2;
    }
    const source_image image(width, height, busy ? source_kind::busy_art : source_kind::pixel_art);
    const std::uint32_t stride = std::uint32_t(image.pitch()) / 4;
    const std::uint32_t header[4] = {width, height, std::uint32_t(margin), stride};
    const pixel* first = image.origin() - margin * std::ptrdiff_t(stride) - margin;
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(reinterpret_cast<const char*>(first), std::streamsize(sizeof(pixel) * stride * (height + 2 * margin)));
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
