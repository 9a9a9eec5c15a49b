// A C++ host linked against the library, through mervalo.hpp: frames a sprite
// with a margin that repeats its edge pixels, renders it in bands on every
// core, and writes the result as a binary PPM image.
//
//     mervalo_example_cpp [FILTER [OUT.ppm]]     FILTER defaults to "HQ3x"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include <mervalo.hpp>

namespace {

constexpr std::uint32_t side = 48;
// Every filter reads at most this many pixels beyond an edge.
const std::uint32_t margin = mervalo_widest_margin();

// A ring on a blue ground, with a diagonal stripe through it.
std::uint32_t sprite(std::int64_t x, std::int64_t y) {
    const std::int64_t dx = 2 * x - side + 1, dy = 2 * y - side + 1, r2 = dx * dx + dy * dy;
    if (x == y) return 0xF8D030;
    if (r2 > 30 * 30 && r2 < 44 * 44) return 0xC02828;
    return 0x5080E0;
}

void write_ppm(const char* path, const std::vector<std::uint32_t>& pixels, mervalo::extent size) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return std::perror(path);
    std::fprintf(out, "P6\n%u %u\n255\n", size.width, size.height);
    for (const std::uint32_t p : pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, out);
    }
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    const auto filter = mervalo::find_filter(argc > 1 ? argv[1] : "HQ3x");
    if (!filter) {
        std::fprintf(stderr, "unknown filter; the filters are: %s\n", mervalo_supported());
        return 2;
    }

    const std::uint32_t stride = side + 2 * margin;
    std::vector<std::uint32_t> framed(std::size_t{stride} * stride);
    for (std::uint32_t y = 0; y < stride; ++y)
        for (std::uint32_t x = 0; x < stride; ++x)
            framed[y * stride + x] = sprite(std::clamp<std::int64_t>(x - std::int64_t{margin}, 0, side - 1),
                                            std::clamp<std::int64_t>(y - std::int64_t{margin}, 0, side - 1));
    const mervalo::framed_source source{framed, stride, margin, margin, side, side};

    const mervalo::extent size = *mervalo::destination_size(*filter, side, side);
    std::vector<std::uint32_t> result(std::size_t{size.width} * size.height);
    const mervalo::destination target{result, size.width, size.width, size.height};

    // Bands of whole rows, one per thread, each with scratch of its own.
    const std::uint32_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, side);
    const std::size_t scratch_size = mervalo::band_scratch(*filter, side);
    std::vector<std::uint32_t> scratch(scratch_size * threads);
    std::vector<mervalo::status> outcome(threads);
    std::vector<std::thread> workers;
    for (std::uint32_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const std::uint32_t first = side * t / threads, end = side * (t + 1) / threads;
            outcome[t] = mervalo::render_band(*filter, target, source, first, end - first,
                                              std::span(scratch).subspan(t * scratch_size, scratch_size));
        });
    for (std::thread& worker : workers) worker.join();
    if (std::ranges::any_of(outcome, [](mervalo::status s) { return s != mervalo::status::ok; })) {
        std::fprintf(stderr, "the render was refused\n");
        return 1;
    }

    std::printf("%s: %ux%u -> %ux%u on %u threads\n", mervalo_name(filter->id()), side, side, size.width,
                size.height, threads);
    if (argc > 2) write_ppm(argv[2], result, size);
    return 0;
}
