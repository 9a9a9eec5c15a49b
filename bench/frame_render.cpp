// The library's own time for one busy frame, on one thread, through the render export of a plug-in
// file (so that two builds of the library can be set side by side):
//   mervalo_bench_frame_render PLUGIN FILTER WxH RUNS
// prints the median seconds of RUNS renders, after one to warm up.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "sources.h"

namespace {

using name_function = const char* (*)(std::uint32_t);
using size_function = void (*)(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t, std::uint32_t);

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t width = 0, height = 0;
    char end = 0;
    if (argc != 5 || std::sscanf(argv[3], "%ux%u%c", &width, &height, &end) != 2 || width == 0 || height == 0) {
        std::fprintf(stderr, "usage: %s PLUGIN FILTER WxH RUNS\n", argv[0]);
        return 2;
    }
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto name = library ? reinterpret_cast<name_function>(::dlsym(library, "mervalo_name")) : nullptr;
    const auto size = library ? reinterpret_cast<size_function>(::dlsym(library, "mervalo_size")) : nullptr;
    const auto render = library ? reinterpret_cast<mervalo_render_function>(::dlsym(library, "mervalo_render")) : nullptr;
    if (!name || !size || !render) {
        std::fprintf(stderr, "%s: not a mervalo plug-in\n", argv[1]);
        return 1;
    }
    constexpr std::uint32_t ids_searched = 64;
    std::uint32_t id = 1;
    while (id < ids_searched && std::string(name(id)) != argv[2]) ++id;
    if (id == ids_searched) {
        std::fprintf(stderr, "%s: no filter named %s\n", argv[1], argv[2]);
        return 1;
    }
    const mervalo::bench::source_image frame(width, height, mervalo::bench::source_kind::busy_art);
    std::uint32_t out_width = 0, out_height = 0;
    size(id, &out_width, &out_height, width, height);
    std::vector<std::uint32_t> output(std::size_t{out_width} * out_height);
    const long runs = std::max(1L, std::strtol(argv[4], nullptr, 10));
    std::vector<double> times;
    for (long run = 0; run <= runs; ++run) {
        const auto started = std::chrono::steady_clock::now();
        render(id, output.data(), std::int32_t(4 * out_width), frame.origin(), frame.pitch(), width, height);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        if (run > 0) times.push_back(elapsed.count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%.6f\n", times[times.size() / 2]);
    return 0;
}
