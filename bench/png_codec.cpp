// The PNG codec on a large result: the sample sheet at 1920x1080 through HQ3x (5760x3240) and
// Scale2x, encoded by the band encoder on 1 and 8 threads next to libpng writing the same pixels as
// the tool did before (adaptive filters, zlib's default level, one thread), and decoded by the tool
// next to libpng's plain reader. Each encode reports its file's size as a counter.
#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "band_threads.h"
#include "mervalo.h"
#include "png_io.h"
#include "sprite.h"
#include "upscale.h"

namespace mervalo::tool {
namespace {

// The static is built on the first call and shared from then on, so wrapping the four linked-in
// exports costs nothing in later calls. The result of from_exports is dereferenced unchecked and
// the error text dropped, so the exports listed here must form a valid plug-in.
const plugin& linked_plugin() {
    static const plugin filters = [] {
        std::string error;
        return *plugin::from_exports({mervalo_supported, mervalo_name, mervalo_size, mervalo_render},
                                     "linked into the benchmark", error);
    }();
    return filters;
}

// Results are kept by filter name, so the cases of one filter share a single upscale. The
// reference points into a growing vector: a later call with a new filter may move the elements, so
// a caller must not hold it across such a call. The benchmark cases here ask for one filter each.
// The name must be one the plug-in finds, as the lookup is dereferenced directly.
const image& scaled_sheet(const std::string& filter) {
    static const image source = sample_sheet(1920, 1080);
    static std::vector<std::pair<std::string, image>> results;
    for (const auto& [name, result] : results)
        if (name == filter) return result;
    // These eight threads only prepare the input; the callers reach this before their timed loops,
    // so the count does not affect the results.
    band_threads threads(8);
    results.emplace_back(filter, upscale(linked_plugin(), *linked_plugin().find(filter), source, {}, threads));
    return results.back().second;
}

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// A null flush callback would make libpng fall back to its own, which treats the io pointer as a
// FILE*; here that pointer is a vector.
void flush_nothing(png_structp) {}

// libpng's writer with its defaults, on a copy of the pixels as 8-bit samples: the tool's encoder
// before the band encoder.
std::vector<std::uint8_t> libpng_encoded(const image& picture) {
    const std::size_t channels = picture.has_alpha ? 4 : 3;
    std::vector<std::uint8_t> samples(picture.pixels.size() * channels);
    std::uint8_t* sample = samples.data();
    // Shifts take the channels out in PNG's sample order whatever the machine's byte order:
    // 0x80112233 becomes the bytes 11 22 33 80, or 11 22 33 without alpha.
    for (const std::uint32_t pixel : picture.pixels) {
        *sample++ = static_cast<std::uint8_t>(pixel >> 16);
        *sample++ = static_cast<std::uint8_t>(pixel >> 8);
        *sample++ = static_cast<std::uint8_t>(pixel);
        if (channels == 4) *sample++ = static_cast<std::uint8_t>(pixel >> 24);
    }
    std::vector<png_bytep> rows(picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y) rows[y] = samples.data() + std::size_t{y} * picture.width * channels;
    std::vector<std::uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A fatal libpng error jumps back here with a nonzero value. The vectors are declared above
    // this point so that the jump does not bypass their destructors; the caller then gets an empty
    // result.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, append_bytes, flush_nothing);
    png_set_IHDR(png, info, picture.width, picture.height, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Borrows the file's bytes, which must outlive the read; the position carries over from one libpng
// request to the next.
struct memory_reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};

void read_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* reader = static_cast<memory_reader*>(png_get_io_ptr(png));
    std::memcpy(data, reader->bytes->data() + reader->at, size);
    reader->at += size;
}

// libpng's sequential reader at its quickest for 8-bit RGBA files: rows land as words 0xAARRGGBB
// straight in the image.
bool libpng_decoded(const std::vector<std::uint8_t>& bytes, std::vector<std::uint32_t>& pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    memory_reader reader{&bytes};
    png_set_read_fn(png, &reader, read_bytes);
    png_read_info(png, info);
    // Adds an opaque alpha to RGB files and leaves RGBA files alone. With the BGR swap, the
    // samples 11 22 33 80 land as 33 22 11 80, which a little-endian machine reads as 0x80112233.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    // Must follow the transformations above, so that libpng delivers rows of four bytes per pixel,
    // the spacing the loop below relies on.
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // A new buffer is allocated and zeroed on each call, so that cost is part of the measured
    // decode.
    pixels = std::vector<std::uint32_t>(std::size_t{width} * height);
    // One pass over the rows is enough because libpng_encoded writes without interlacing.
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, reinterpret_cast<png_bytep>(pixels.data() + std::size_t{y} * width), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void report_size(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void encode_with_libpng(benchmark::State& state, const std::string& filter) {
    const image& picture = scaled_sheet(filter);
    std::vector<std::uint8_t> bytes;
    // The timing includes splitting the words into samples as well as libpng's own work.
    for (auto _ : state) benchmark::DoNotOptimize(bytes = libpng_encoded(picture));
    report_size(state, bytes);
}

void encode_in_bands(benchmark::State& state, const std::string& filter, png_compression level, std::uint32_t jobs) {
    const image& picture = scaled_sheet(filter);
    // Created before the loop, so starting the threads stays out of the measured time.
    band_threads threads(jobs);
    std::vector<std::uint8_t> bytes;
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(encode_png(picture, bytes, error, level, threads));
    report_size(state, bytes);
}

void decode_with_tool(benchmark::State& state, const std::string& filter) {
    // Both decoders are given a file from libpng's writer, so their times compare on the same
    // input.
    const std::vector<std::uint8_t> bytes = libpng_encoded(scaled_sheet(filter));
    image decoded;
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(decode_png(bytes, {}, decoded, error));
}

void decode_with_libpng(benchmark::State& state, const std::string& filter) {
    const std::vector<std::uint8_t> bytes = libpng_encoded(scaled_sheet(filter));
    std::vector<std::uint32_t> pixels;
    for (auto _ : state) benchmark::DoNotOptimize(libpng_decoded(bytes, pixels));
}

void register_cases() {
    const struct {
        const char* name;
        png_compression level;
    } levels[] = {{"fast", png_compression::fast}, {"default", png_compression::standard},
                  {"small", png_compression::small}};
    // The element type is std::string so that the names below can be joined with +. Nothing is
    // rendered here: the sheet is made when a case first runs.
    for (const std::string filter : {"hq3x", "scale2x"}) {
        benchmark::RegisterBenchmark(("encode/" + filter + "/libpng").c_str(), encode_with_libpng, filter)
            ->Unit(benchmark::kMillisecond);
        for (const auto& level : levels)
            for (const std::uint32_t jobs : {1u, 8u})
                benchmark::RegisterBenchmark(
                    ("encode/" + filter + "/bands_" + level.name + "_j" + std::to_string(jobs)).c_str(),
                    encode_in_bands, filter, level.level, jobs)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
        benchmark::RegisterBenchmark(("decode/" + filter + "/tool").c_str(), decode_with_tool, filter)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode/" + filter + "/libpng_sequential").c_str(), decode_with_libpng, filter)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace
}  // namespace mervalo::tool

int main(int argc, char** argv) {
    mervalo::tool::register_cases();
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever remains is a
    // mistake and ends the run before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
