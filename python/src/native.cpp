// The Python extension mervalo._native: the filters linked in and the tool's own pipeline over them
// (margins, edges, minimum sizes, alpha, chains, cells), so that a NumPy array comes out exactly as
// `mervalo scale` writes its PNG. The render runs without the GIL on band threads of its own.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "band_threads.h"
#include "grid.h"
#include "mervalo.h"
#include "png_io.h"
#include "request.h"
#include "upscale.h"

namespace py = pybind11;

namespace mervalo::tool {
namespace {

// The most threads one call starts, as the tool's --jobs allows.
constexpr std::uint32_t max_threads = 1024;

// Rows converted into the pipeline's words by one task of the runner.
constexpr std::uint32_t rows_per_conversion = 64;

const plugin& linked_plugin() {
    static const plugin filters = [] {
        std::string error;
        return *plugin::from_exports({mervalo_supported, mervalo_name, mervalo_size, mervalo_render},
                                     "linked into the extension", error);
    }();
    return filters;
}

// How an array holds its pixels: R, G, B (and A) bytes on a third axis, or one 0x00RRGGBB word each.
enum class pixel_form { rgb, rgba, words };

// An array's pixels as read where they lie: any strides, negative ones too.
struct strided_pixels {
    const char* data;
    std::uint64_t width, height;
    py::ssize_t row_stride, column_stride, channel_stride;
    pixel_form form;
};

std::string shape_text(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis)
        text += (axis == 0 ? "" : ", ") + std::to_string(array.shape(axis));
    return text + (array.ndim() == 1 ? ",)" : ")");
}

strided_pixels pixels_of(const py::handle& object) {
    if (!py::isinstance<py::array>(object))
        throw py::type_error("expected a NumPy array or a Pillow image, got " +
                             std::string(py::str(py::type::of(object).attr("__name__"))));
    const auto array = py::reinterpret_borrow<py::array>(object);
    const bool bytes = py::isinstance<py::array_t<std::uint8_t>>(array);
    const bool words = py::isinstance<py::array_t<std::uint32_t>>(array);
    if (!bytes && !words)
        throw py::type_error("expected an array of dtype uint8 (H x W x 3 or H x W x 4) or uint32 (H x W), got " +
                             std::string(py::str(array.dtype())));
    const bool shaped = bytes ? array.ndim() == 3 && (array.shape(2) == 3 || array.shape(2) == 4) : array.ndim() == 2;
    if (!shaped)
        throw py::value_error(std::string("expected ") +
                              (bytes ? "an H x W x 3 or H x W x 4 uint8 array" : "an H x W uint32 array") +
                              ", got shape " + shape_text(array));
    const pixel_form form = words ? pixel_form::words : array.shape(2) == 3 ? pixel_form::rgb : pixel_form::rgba;
    return {static_cast<const char*>(array.data()),
            static_cast<std::uint64_t>(array.shape(1)),
            static_cast<std::uint64_t>(array.shape(0)),
            array.strides(0),
            array.strides(1),
            bytes ? array.strides(2) : 0,
            form};
}

// 0xAARRGGBB and the word that R, G, B, A bytes make read as a little-endian word, 0xAABBGGRR, into
// each other: red and blue trade places.
std::uint32_t swap_red_blue(std::uint32_t word) {
    static_assert(std::endian::native == std::endian::little);
    return (word & 0xFF00FF00u) | (word >> 16 & 0xFFu) | (word & 0xFFu) << 16;
}

// Source row `y` as the pipeline's words 0xAARRGGBB (alpha 0xFF without one); rows of pixels side by
// side with their channels in order take loops the compiler vectorises.
void read_row(const strided_pixels& source, std::uint64_t y, std::uint32_t* out) {
    const char* row = source.data + static_cast<py::ssize_t>(y) * source.row_stride;
    const py::ssize_t step = source.column_stride, channel = source.channel_stride;
    const std::size_t width = source.width;
    const auto byte = [](const char* at) { return std::uint32_t{static_cast<unsigned char>(*at)}; };
    if (source.form == pixel_form::words && step == 4) {
        std::memcpy(out, row, 4 * width);
    } else if (source.form == pixel_form::rgba && step == 4 && channel == 1) {
        std::memcpy(out, row, 4 * width);
        for (std::size_t x = 0; x < width; ++x) out[x] = swap_red_blue(out[x]);
    } else if (source.form == pixel_form::rgb && step == 3 && channel == 1) {
        for (std::size_t x = 0; x < width; ++x)
            out[x] = 0xFF000000u | byte(row + 3 * x) << 16 | byte(row + 3 * x + 1) << 8 | byte(row + 3 * x + 2);
    } else if (source.form == pixel_form::words) {
        for (std::size_t x = 0; x < width; ++x, row += step) std::memcpy(out + x, row, 4);
    } else {
        const bool alpha = source.form == pixel_form::rgba;
        for (std::size_t x = 0; x < width; ++x, row += step)
            out[x] = (alpha ? byte(row + 3 * channel) << 24 : 0xFF000000u) | byte(row) << 16 |
                     byte(row + channel) << 8 | byte(row + 2 * channel);
    }
}

// The pipeline's words into R, G, B (and A) bytes.
void write_bytes(const std::uint32_t* words, std::size_t count, bool alpha, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t word = words[i];
        *out++ = static_cast<std::uint8_t>(word >> 16);
        *out++ = static_cast<std::uint8_t>(word >> 8);
        *out++ = static_cast<std::uint8_t>(word);
        if (alpha) *out++ = static_cast<std::uint8_t>(word >> 24);
    }
}

// 0xAARRGGBB words into R, G, B, A bytes where they lie.
void words_to_rgba(std::uint32_t* words, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) words[i] = swap_red_blue(words[i]);
}

// The options of one call, read and checked as `mervalo scale` reads its own; `find_grid` set for
// tile "auto".
request parsed_request(const std::string& chain_text, const std::string& edge_text, const std::string& tile_text,
                       const std::string& gap_text, std::uint64_t max_pixels, bool& find_grid) {
    request work;
    std::string error;
    std::optional<std::vector<filter_info>> chain = parse_filter_chain(linked_plugin(), chain_text, error);
    if (!chain) throw py::value_error(error);
    work.chain = std::move(*chain);
    const std::optional<edge_policy> edges = parse_edge_policy(edge_text);
    if (!edges) throw py::value_error("edge expects clamp, wrap or a colour '#RRGGBB', got '" + edge_text + "'");
    work.edges = *edges;
    const std::string* tile = tile_text.empty() ? nullptr : &tile_text;
    const std::string* gap = gap_text.empty() ? nullptr : &gap_text;
    if (!parse_grid_options(tile, gap, work, find_grid, error)) throw py::value_error(error);
    if (max_pixels == 0) throw py::value_error("max_pixels expects a positive whole number, got 0");
    work.max_pixels = max_pixels;
    return work;
}

void check_size(const request& work, std::uint64_t width, std::uint64_t height, std::uint32_t workers) {
    if (width == 0 || height == 0) throw py::value_error("the image is empty");
    const std::optional<refusal> refused = check(work, width, height, workers);
    if (!refused) return;
    switch (refused->why) {
        case refusal::reason::outside_image: throw py::value_error(refused->message + " (tile)");
        case refusal::reason::over_pixel_limit: throw py::value_error(refused->message + " (max_pixels)");
        case refusal::reason::too_large:
        case refusal::reason::over_memory: throw py::value_error(refused->message);
    }
}

// Runs `work` on every task index of `bands`, then throws std::bad_alloc when a task ran out of
// memory (a worker must not throw, or the process ends).
template <typename task_type>
void run_tasks(band_runner& bands, std::uint32_t count, const task_type& work) {
    std::atomic<bool> out_of_memory{false};
    bands.run(count, [&](std::uint32_t index, std::uint32_t worker) {
        try {
            work(index, worker);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
    });
    if (out_of_memory) throw std::bad_alloc();
}

// The array as the pipeline's image. Alpha that is 0xFF everywhere counts as none, which saves the
// pipeline looking for transparency again.
image source_image(const strided_pixels& source, band_runner& bands, const std::vector<std::uint32_t>& palette,
                   std::size_t alpha_entries) {
    image picture{static_cast<std::uint32_t>(source.width), static_cast<std::uint32_t>(source.height),
                  std::vector<std::uint32_t>(static_cast<std::size_t>(source.width * source.height)), false,
                  {palette, alpha_entries, 8}};
    std::atomic<bool> transparent{false};
    const auto tasks = static_cast<std::uint32_t>((picture.height + rows_per_conversion - 1) / rows_per_conversion);
    run_tasks(bands, tasks, [&](std::uint32_t k, std::uint32_t) {
        const std::uint32_t end = std::min(picture.height, (k + 1) * rows_per_conversion);
        std::uint32_t alpha = 0xFF000000u;
        for (std::uint32_t y = k * rows_per_conversion; y < end; ++y) {
            std::uint32_t* row = picture.pixels.data() + std::size_t{y} * picture.width;
            read_row(source, y, row);
            for (std::uint32_t x = 0; x < picture.width; ++x) alpha &= row[x];
        }
        if (alpha != 0xFF000000u) transparent = true;
    });
    picture.has_alpha = transparent;
    return picture;
}

// Renders every band of `render` into `out`, a C-contiguous array of `form`: words rendered where they
// go and turned into bytes while still in cache, or through a worker's rows for three bytes a pixel.
void render_into(const request_render& render, pixel_form form, std::uint8_t* out, band_runner& bands) {
    const std::size_t width = render.width();
    struct band_room {
        render_scratch scratch;
        std::vector<std::uint32_t> rows;
    };
    std::vector<band_room> rooms(bands.workers());
    const bool aligned = reinterpret_cast<std::uintptr_t>(out) % alignof(std::uint32_t) == 0;
    run_tasks(bands, render.bands(), [&](std::uint32_t k, std::uint32_t worker) {
        const row_span rows = render.band(k);
        const std::size_t count = std::size_t{rows.end - rows.first} * width;
        band_room& room = rooms[worker];
        if (form != pixel_form::rgb && aligned) {
            auto* words = reinterpret_cast<std::uint32_t*>(out) + rows.first * width;
            render.render_rows(rows.first, rows.end, words, width, room.scratch);
            if (form == pixel_form::words) clear_fourth_byte({words, count});
            else words_to_rgba(words, count);
            return;
        }
        if (room.rows.size() < count) room.rows.resize(count);
        render.render_rows(rows.first, rows.end, room.rows.data(), width, room.scratch);
        if (form == pixel_form::words) {
            clear_fourth_byte({room.rows.data(), count});
            std::memcpy(out + rows.first * width * 4, room.rows.data(), count * 4);
        } else {
            const std::size_t channels = form == pixel_form::rgb ? 3 : 4;
            write_bytes(room.rows.data(), count, channels == 4, out + rows.first * width * channels);
        }
    });
}

// The memory of the last large result freed, kept for the next one of about its size: a fresh
// mapping would be faulted in page by page on every call of a loop over frames, which costs the
// render's threads more than their work. Used with the GIL held, which guards it.
class kept_result_memory {
public:
    static void* take(std::size_t bytes) {
        if (kept_ != nullptr && kept_bytes_ >= bytes && kept_bytes_ / 2 <= bytes) return std::exchange(kept_, nullptr);
        void* memory = std::malloc(std::max<std::size_t>(bytes, 1));
        if (memory == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
        // Large pages where the system gives them on request, as NumPy asks for its own arrays.
        constexpr std::uintptr_t page = 4096;
        const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(memory) + page - 1) & ~(page - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) & ~(page - 1);
        if (bytes >= smallest && end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
        return memory;
    }
    static void give_back(void* memory, std::size_t bytes) {
        if (bytes < smallest || bytes > largest) return std::free(memory);
        std::free(kept_);
        kept_ = memory;
        kept_bytes_ = bytes;
    }

private:
    static constexpr std::size_t smallest = std::size_t{4} << 20, largest = std::size_t{1} << 30;
    static inline void* kept_ = nullptr;
    static inline std::size_t kept_bytes_ = 0;
};

// A result's pixels, owned by the array through a capsule.
class result_memory {
public:
    explicit result_memory(std::size_t bytes) : bytes_(bytes), pixels_(kept_result_memory::take(bytes)) {}
    ~result_memory() { kept_result_memory::give_back(pixels_, bytes_); }
    result_memory(const result_memory&) = delete;
    result_memory& operator=(const result_memory&) = delete;
    void* pixels() const { return pixels_; }

private:
    std::size_t bytes_;
    void* pixels_;
};

py::array result_array(pixel_form form, std::size_t width, std::size_t height) {
    const std::size_t channels = form == pixel_form::words ? 1 : form == pixel_form::rgb ? 3 : 4;
    const py::dtype type = form == pixel_form::words ? py::dtype::of<std::uint32_t>() : py::dtype::of<std::uint8_t>();
    const std::size_t bytes = width * height * channels * static_cast<std::size_t>(type.itemsize());
    auto memory = std::make_unique<result_memory>(bytes);
    void* pixels = memory->pixels();
    const py::capsule owner(memory.get(), [](void* held) { delete static_cast<result_memory*>(held); });
    memory.release();
    if (form == pixel_form::words) return py::array(type, {height, width}, pixels, owner);
    return py::array(type, {height, width, channels}, pixels, owner);
}

// Band threads kept from one call to the next, since starting them takes longer than rendering a
// sprite; one worker is the calling thread alone. A call while another holds them (from another
// Python thread) starts threads of its own.
// The kept ones last to the end of the process, idle between calls: joining them at exit could
// wait on a render that a daemon thread still runs.
class kept_bands {
public:
    explicit kept_bands(std::uint32_t workers) : lock_(mutex_, std::defer_lock) {
        if (workers == 1) return;
        if (!lock_.try_lock()) {
            own_.emplace(workers);
            return;
        }
        if (kept_ == nullptr || kept_workers_ != workers) {
            delete kept_;
            kept_ = nullptr;
            kept_ = new band_threads(workers);
            kept_workers_ = workers;
        }
    }
    band_runner& runner() { return own_ ? *own_ : lock_.owns_lock() ? *kept_ : inline_bands(); }

    // In a child after fork, where the kept threads do not exist: they are left alone (joining them
    // would wait for ever) and new ones started when needed.
    static void forget() {
        if (!mutex_.try_lock()) return;
        kept_ = nullptr;
        kept_workers_ = 0;
        mutex_.unlock();
    }

private:
    static inline std::mutex mutex_;
    static inline band_threads* kept_ = nullptr;
    static inline std::uint32_t kept_workers_ = 0;
    std::unique_lock<std::mutex> lock_;
    std::optional<band_threads> own_;
};

std::uint32_t worker_count(const std::optional<std::int64_t>& threads) {
    if (!threads) return available_cores();
    if (*threads < 1 || *threads > max_threads)
        throw py::value_error("threads expects a whole number from 1 to " + std::to_string(max_threads) + ", got " +
                              std::to_string(*threads));
    return static_cast<std::uint32_t>(*threads);
}

// The grid tile "auto" finds in `picture`, set in `work` and checked again; ValueError when none.
void find_grid_of(const image& picture, request& work, std::uint32_t workers) {
    std::string message;
    if (!apply_found_grid(picture, work, message)) throw py::value_error(message);
    check_size(work, picture.width, picture.height, workers);
}

// The array's result through the chain; with a palette, the result's palette indices (H x W uint8)
// and true when every pixel is one of its entries.
py::tuple scale(const py::handle& pixels, const std::string& chain, const std::string& edge, const std::string& tile,
                const std::string& tile_gap, std::optional<std::int64_t> threads, std::uint64_t max_pixels,
                const std::vector<std::uint32_t>& palette, std::size_t alpha_entries) {
    bool find_grid = false;
    request work = parsed_request(chain, edge, tile, tile_gap, max_pixels, find_grid);
    const std::uint32_t workers = worker_count(threads);
    const strided_pixels source = pixels_of(pixels);
    check_size(work, source.width, source.height, workers);
    const std::size_t width = source.width * work.scale(), height = source.height * work.scale();
    if (!palette.empty()) {
        image result;
        std::vector<std::uint8_t> indices;
        bool indexed = false;
        {
            const py::gil_scoped_release released;
            kept_bands threads(workers);
            band_runner& bands = threads.runner();
            const image picture = source_image(source, bands, palette, alpha_entries);
            if (find_grid) find_grid_of(picture, work, workers);
            result = render_whole(linked_plugin(), work, picture, bands);
            indices.resize(result.pixels.size());
            indexed = palette_indices(result, indices.data());
        }
        if (indexed) {
            py::array_t<std::uint8_t> out({height, width});
            std::memcpy(out.mutable_data(), indices.data(), indices.size());
            return py::make_tuple(out, true);
        }
        py::array out = result_array(source.form, width, height);
        write_bytes(result.pixels.data(), result.pixels.size(), source.form == pixel_form::rgba,
                    static_cast<std::uint8_t*>(out.mutable_data()));
        return py::make_tuple(out, false);
    }
    py::array out = result_array(source.form, width, height);
    auto* data = static_cast<std::uint8_t*>(out.mutable_data());
    {
        const py::gil_scoped_release released;
        kept_bands threads(workers);
        band_runner& bands = threads.runner();
        const image picture = source_image(source, bands, {}, 0);
        if (find_grid) find_grid_of(picture, work, workers);
        const request_render render(linked_plugin(), work, picture, bands);
        render_into(render, source.form, data, bands);
    }
    return py::make_tuple(out, false);
}

py::list filters() {
    py::list list;
    for (const filter_info& filter : linked_plugin().filters())
        list.append(py::make_tuple(filter.id, filter.name, filter.scale, command_line_name(filter)));
    return list;
}

}  // namespace
}  // namespace mervalo::tool

PYBIND11_MODULE(_native, module) {
    module.doc() = "The filters and the image pipeline of mervalo, linked in.";
    module.def("filters", &mervalo::tool::filters,
               "The filters as (id, name, scale, command-line name) tuples, in id order.");
    module.def("scale", &mervalo::tool::scale, py::arg("pixels"), py::arg("chain"), py::arg("edge"), py::arg("tile"),
               py::arg("tile_gap"), py::arg("threads"), py::arg("max_pixels"), py::arg("palette"), py::arg("alpha_entries"),
               "Renders an array through a chain of filters; returns (result, indexed).");
    module.def("forget_threads", &mervalo::tool::kept_bands::forget,
               "After fork, in the child: start new band threads instead of the parent's.");
}
