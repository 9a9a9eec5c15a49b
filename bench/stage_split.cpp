// The stages of one `mervalo scale IN -f FILTERS -o OUT -j JOBS --no-sync`, timed in process through
// the tool's own functions: reading and decoding the input, then rendering, encoding and writing the
// file each alone (the whole result held between them), and the three streamed by bands at once as
// the tool does them.
//   mervalo_bench_stages PLUGIN IN.png OUT.png FILTERS JOBS RUNS
// prints the median seconds of each stage over RUNS runs as one JSON object.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "band_threads.h"
#include "commands.h"
#include "input_file.h"
#include "output_file.h"
#include "png_io.h"
#include "render_png.h"
#include "upscale.h"

namespace {

using namespace mervalo::tool;

constexpr const char* stage_names[] = {"decode", "render", "encode", "write", "streamed"};
constexpr std::size_t stage_count = std::size(stage_names);

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "mervalo_bench_stages: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s PLUGIN IN.png OUT.png FILTERS JOBS RUNS\n", argv[0]);
        return 2;
    }
    const std::string input = argv[2], output = argv[3];
    const auto jobs = static_cast<std::uint32_t>(std::max(1L, std::strtol(argv[5], nullptr, 10)));
    const long runs = std::max(1L, std::strtol(argv[6], nullptr, 10));
    std::string error;
    const std::optional<plugin> filters = plugin::load(argv[1], error);
    if (!filters) return fail(error);
    const std::optional<std::vector<filter_info>> chain = parse_filter_chain(*filters, argv[4], error);
    if (!chain) return fail(error);
    set_flush_to_disk(false);
    band_threads bands(jobs);
    const png_limits limits;

    std::vector<double> times[stage_count];
    for (long run = 0; run < runs; ++run) {
        auto started = clock_type::now();
        std::vector<std::uint8_t> bytes;
        image source;
        if (!read_input_file(input, max_png_bytes(limits.max_pixels), bytes, error) ||
            !decode_png(bytes, limits, source, error))
            return fail(input + ": " + error);
        times[0].push_back(seconds_since(started));

        started = clock_type::now();
        const image result = upscale_chain(*filters, *chain, source, edge_policy{}, bands);
        times[1].push_back(seconds_since(started));

        started = clock_type::now();
        if (!encode_png(result, bytes, error, png_compression::standard, bands)) return fail(error);
        times[2].push_back(seconds_since(started));

        started = clock_type::now();
        if (!write_file_atomically(output, bytes, error)) return fail(error);
        times[3].push_back(seconds_since(started));

        started = clock_type::now();
        streamed_output out;
        const request work{*chain};
        if (!out.open(output, {}, error)) return fail(error);
        render_png(*filters, work, source, false, png_compression::standard, bands, out);
        if (!out.commit(error)) return fail(error);
        times[4].push_back(seconds_since(started));
    }
    std::printf("{");
    for (std::size_t stage = 0; stage < stage_count; ++stage)
        std::printf("%s\"%s\": %.6f", stage == 0 ? "" : ", ", stage_names[stage], median(times[stage]));
    std::printf("}\n");
    return 0;
}
