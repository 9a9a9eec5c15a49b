#include "png_io.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace mervalo::tool {
namespace {

// Ancillary chunks (text, colour profiles) may not inflate beyond this.
constexpr png_alloc_size_t chunk_memory_limit = 8u << 20;

// Everything libpng's callbacks touch. It holds no object with a destructor, so a longjmp across the
// code that uses it skips nothing that must run.
struct png_context {
    std::jmp_buf jump;
    char message[200] = {};
    // Decoding: the file, how much of it the header took, and what the callbacks found.
    const png_limits* limits = nullptr;
    std::size_t size = 0, header_end = 0;
    png_uint_32 width = 0, height = 0;
    bool has_alpha = false, header_read = false, too_large = false, too_short = false;
    bool excess_image_data = false, checksum_mismatch = false, allocation_failed = false, finished = false;
    std::uint32_t* pixels = nullptr;
    std::uint64_t rows_expected = 0, rows_seen = 0;  // rows of every pass, as stored
    // A palette image's palette (0xAARRGGBB), the number of its tRNS entries and its index depth.
    std::uint32_t palette[256] = {};
    int palette_size = 0, palette_alphas = 0, palette_depth = 8;
};

png_context& context_of(png_structp png) { return *static_cast<png_context*>(png_get_error_ptr(png)); }

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    png_context& context = context_of(png);
    std::snprintf(context.message, sizeof context.message, "%s", message);
    std::longjmp(context.jump, 1);
}

// libpng reports image data after the last row, as soon as the first byte of it inflates, and a
// zlib checksum that does not match as warnings; decoding stops there.
void on_warning(png_structp png, png_const_charp message) {
    png_context& context = context_of(png);
    if (std::strstr(message, "ADLER32") != nullptr) {
        context.checksum_mismatch = true;
        png_error(png, message);
    }
    if (std::strstr(message, "image data") != nullptr || std::strstr(message, "IDAT") != nullptr) {
        context.excess_image_data = true;
        png_error(png, message);
    }
}

// libpng's memory, so that a failure to get some is told apart from a corrupt file.
png_voidp allocate(png_structp png, png_alloc_size_t size) {
    void* memory = std::malloc(size);
    if (memory == nullptr) static_cast<png_context*>(png_get_mem_ptr(png))->allocation_failed = true;
    return memory;
}

void release(png_structp, png_voidp memory) { std::free(memory); }

// The rows the file stores for a `width` x `height` image: those of the seven passes of Adam7 that
// hold pixels when interlaced.
std::uint64_t stored_rows(png_uint_32 width, png_uint_32 height, bool interlaced) {
    if (!interlaced) return height;
    static constexpr png_uint_32 first_column[] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr png_uint_32 first_row[] = {0, 0, 4, 0, 2, 0, 1}, row_step[] = {8, 8, 8, 4, 4, 2, 2};
    std::uint64_t rows = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (width > first_column[pass] && height > first_row[pass])
            rows += (std::uint64_t{height} - first_row[pass] + row_step[pass] - 1) / row_step[pass];
    return rows;
}

void keep_palette(png_context& context, png_structp png, png_infop info, int bit_depth) {
    png_colorp entries = nullptr;
    png_bytep alphas = nullptr;
    int count = 0, alpha_count = 0;
    if (png_get_PLTE(png, info, &entries, &count) == 0) return;
    if (png_get_tRNS(png, info, &alphas, &alpha_count, nullptr) == 0) alpha_count = 0;
    context.palette_size = std::min(count, 256);
    context.palette_alphas = std::min(alpha_count, context.palette_size);
    context.palette_depth = bit_depth;
    for (int i = 0; i < context.palette_size; ++i)
        context.palette[i] = std::uint32_t{i < context.palette_alphas ? alphas[i] : png_byte{0xFF}} << 24 |
                             std::uint32_t{entries[i].red} << 16 | std::uint32_t{entries[i].green} << 8 |
                             entries[i].blue;
}

// Deflate inflates a byte to at most 1032 bytes: no file of `bytes` can hold more image data.
constexpr std::uint64_t most_inflated(std::uint64_t bytes) { return bytes * 1032 + 1024; }

// Reads the header and sets up the conversion to 8-bit RGBA. Marks images over the pixel limit and
// those whose rows the rest of the file cannot hold, before anything is allocated for them.
void on_header(png_structp png, png_infop info) {
    png_context& context = context_of(png);
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
    context.width = width;
    context.height = height;
    context.rows_expected = stored_rows(width, height, interlace != PNG_INTERLACE_NONE);
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels > context.limits->max_pixels) {
        context.too_large = true;
        png_error(png, "over the pixel limit");
    }
    const std::uint64_t sample_bits = std::uint64_t{png_get_bit_depth(png, info)} * png_get_channels(png, info);
    // The reader stops after this callback; the bytes it has not taken are fed again. Those it holds
    // (a chunk's length and type at most) count as image data too.
    const std::size_t unread = png_process_data_pause(png, 0);
    context.header_end = context.size - unread;
    if (pixels * sample_bits / 8 > most_inflated(unread + 64)) {
        context.too_short = true;
        png_error(png, "too short");
    }
    context.has_alpha =
        (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) keep_palette(context, png, info, bit_depth);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    // Rows land in the image as words 0xAARRGGBB: B, G, R, A in memory on a little-endian machine.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    if constexpr (std::endian::native == std::endian::little)
        png_set_bgr(png);
    else
        png_set_swap_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) png_error(png, "unexpected row layout");
    context.header_read = true;
}

void on_row(png_structp png, png_bytep row, png_uint_32 y, int) {
    png_context& context = context_of(png);
    if (row == nullptr) return;
    ++context.rows_seen;
    if (y < context.height)
        png_progressive_combine_row(png, reinterpret_cast<png_bytep>(context.pixels + std::size_t{y} * context.width),
                                    row);
}

void on_end(png_structp png, png_infop) { context_of(png).finished = true; }

// Text, suggested palettes and unknown chunks carry nothing the tool uses. They are skipped
// rather than inflated and kept: a file of many compressed text chunks would otherwise hold
// gigabytes, each chunk within the per-chunk limit.
void ignore_unused_chunks(png_structp png) {
    static constexpr png_byte unused[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0,
                                          'i', 'T', 'X', 't', 0, 's', 'P', 'L', 'T', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, unused, 4);
    png_set_chunk_cache_max(png, 64);
}

// The file is fed to libpng's progressive reader in two phases, each of which may jump and holds
// no object with a destructor: up to the end of the header (where the reader pauses), and the rest
// once the pixel memory is allocated outside libpng's frames. Returns false on an error.
bool read_header_phase(png_context& context, png_structp png, png_infop info, std::span<const std::uint8_t> bytes) {
    if (setjmp(context.jump) != 0) return false;
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, chunk_memory_limit);
    ignore_unused_chunks(png);
    png_set_progressive_read_fn(png, nullptr, on_header, on_row, on_end);
    png_process_data(png, info, const_cast<png_bytep>(bytes.data()), bytes.size());
    if (!context.header_read) png_error(png, "file is truncated");
    return true;
}

bool read_rows_phase(png_context& context, png_structp png, png_infop info, std::span<const std::uint8_t> rest) {
    if (setjmp(context.jump) != 0) return false;
    if (!rest.empty()) png_process_data(png, info, const_cast<png_bytep>(rest.data()), rest.size());
    if (!context.finished) png_error(png, "file is truncated");
    if (context.rows_seen < context.rows_expected) png_error(png, "not enough image data");
    return true;
}

}  // namespace

std::optional<png_size> stated_size(std::span<const std::uint8_t> bytes) {
    // Signature, then the header chunk's length and type, its width and its height.
    constexpr std::size_t width_at = 16, height_at = 20;
    if (bytes.size() < height_at + 4 || png_sig_cmp(bytes.data(), 0, 8) != 0 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return png_size{png_get_uint_32(bytes.data() + width_at), png_get_uint_32(bytes.data() + height_at)};
}

bool decode_png(std::span<const std::uint8_t> bytes, const png_limits& limits, image& out, std::string& error) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    png_context context;
    context.limits = &limits;
    context.size = bytes.size();
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &context, on_error, on_warning, &context,
                                               allocate, release);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "not enough memory";
        return false;
    }
    bool out_of_memory = false;
    std::vector<std::uint32_t> pixels;
    bool ok = read_header_phase(context, png, info, bytes);
    if (ok) {
        try {
            pixels.resize(std::size_t{context.width} * context.height);
            context.pixels = pixels.data();
        } catch (const std::bad_alloc&) {
            ok = false;
            out_of_memory = true;
        }
    }
    if (ok) ok = read_rows_phase(context, png, info, bytes.subspan(context.header_end));
    png_destroy_read_struct(&png, &info, nullptr);
    const std::string size = std::to_string(context.width) + "x" + std::to_string(context.height);
    if (out_of_memory || context.allocation_failed) {
        error = context.width != 0 ? "not enough memory for " + size + " pixels" : "not enough memory";
        return false;
    }
    if (context.too_large) {
        error = "image of " + size + " pixels is over the limit of " + std::to_string(limits.max_pixels) + " pixels";
        return false;
    }
    if (context.too_short) {
        error = "corrupt PNG: file is truncated: " + std::to_string(bytes.size()) +
                " bytes cannot hold the image data of " + size + " pixels";
        return false;
    }
    if (context.checksum_mismatch) {
        error = "corrupt PNG: image data checksum (Adler-32) mismatch";
        return false;
    }
    if (context.excess_image_data) {
        error = "corrupt PNG: image data inflates to more than the stated " + size + " pixels";
        return false;
    }
    if (!ok) {
        error = std::string("corrupt PNG: ") + context.message;
        return false;
    }
    out.width = context.width;
    out.height = context.height;
    out.pixels = std::move(pixels);
    out.has_alpha = context.has_alpha;
    out.palette = {{context.palette, context.palette + context.palette_size},
                   static_cast<std::size_t>(context.palette_alphas), context.palette_depth};
    return true;
}

}  // namespace mervalo::tool
