/*
 * Decodes a PNG held in memory into 0xAARRGGBB words and encodes such an image back, through
 * libpng. An error in libpng ends in a longjmp, so the reading and writing calls run in small
 * functions that set their own jump point and return false when it is taken. Decoding has two such
 * phases, header then pixels, and the pixel memory is allocated between them, once the size has
 * passed the limit. A context shared with the callbacks carries the input position, the output and
 * the error text.
 */
#include "png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace mervalo::tool {
namespace {

// Ancillary chunks (text, colour profiles) may not inflate beyond this.
constexpr png_alloc_size_t chunk_memory_limit = 8u << 20;

// Everything libpng's callbacks touch. It holds no object with a destructor, so a longjmp across the
// code that uses it skips nothing that must run.
struct png_context {
    // Valid only while the function that called setjmp is still running, so each phase sets it
    // anew.
    std::jmp_buf jump;
    char message[200] = {};
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // Never exceeds `size`; read_bytes relies on that.
    std::size_t offset = 0;
    bool excess_image_data = false;
    // Set for encoding only, and owned by the caller.
    std::vector<std::uint8_t>* output = nullptr;
};

// The error pointer is the context passed when the png struct was created, so it is there before
// any read or write function is set.
png_context& context_of(png_structp png) { return *static_cast<png_context*>(png_get_error_ptr(png)); }

// libpng requires that an error handler does not return. The text is copied first, cut to 199
// characters, because it may lie in a stack frame that the jump discards.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    png_context& context = context_of(png);
    std::snprintf(context.message, sizeof context.message, "%s", message);
    std::longjmp(context.jump, 1);
}

// libpng reports data after the last row (a stream that inflates beyond the stated size) as a
// warning; it is an error here.
void on_warning(png_structp png, png_const_charp message) {
    // The wording is all that tells the warnings apart here; those that do not match are dropped.
    if (std::strstr(message, "image data") != nullptr || std::strstr(message, "IDAT") != nullptr)
        context_of(png).excess_image_data = true;
}

void read_bytes(png_structp png, png_bytep into, png_size_t count) {
    png_context& context = *static_cast<png_context*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to the offset, which could overflow: with 100
    // bytes and an offset of 90, a request for 20 fails against 10.
    if (count > context.size - context.offset) png_error(png, "file is truncated");
    std::memcpy(into, context.data + context.offset, count);
    context.offset += count;
}

void write_bytes(png_structp png, png_bytep from, png_size_t count) {
    png_context& context = *static_cast<png_context*>(png_get_io_ptr(png));
    // An exception must not unwind through libpng's C frames, so a failed allocation is turned
    // into a libpng error.
    try {
        context.output->insert(context.output->end(), from, from + count);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

// Output in memory needs no flush, but a null pointer would make libpng install its default, which
// treats the context as a FILE.
void flush_nothing(png_structp) {}

// Reads the header and sets up the conversion to 8-bit RGBA. Returns the image size, or false when
// it exceeds the limits.
bool read_header(png_structp png, png_infop info, const png_limits& limits, png_uint_32& width,
                 png_uint_32& height, bool& has_alpha) {
    png_read_info(png, info);
    int bit_depth = 0, colour_type = 0;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
    // Multiplied in 64 bits: 65536x65536 would be 0 in 32 and pass any limit.
    if (std::uint64_t{width} * height > limits.max_pixels) return false;
    // Judged by the file as stored, since after the conversions below opaque images have a fourth
    // channel too.
    has_alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Palettes become RGB, low bit depths 8 bits and tRNS an alpha channel; then 16-bit samples
    // are scaled down, grey becomes RGB, and images still without alpha get 255. These settings
    // must all precede png_read_update_info, which puts them into effect.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The caller allocates four bytes per pixel, so a longer row would be written past its end.
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) png_error(png, "unexpected row layout");
    return true;
}

// Text, suggested palettes and unknown chunks carry nothing the tool uses. They are skipped
// rather than inflated and kept: a file of many compressed text chunks would otherwise hold
// gigabytes, each chunk within the per-chunk limit.
void ignore_unused_chunks(png_structp png) {
    // Each entry is four letters and a zero byte; the 4 passed below counts the entries, not
    // bytes.
    static constexpr png_byte unused[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0,
                                          'i', 'T', 'X', 't', 0, 's', 'P', 'L', 'T', 0};
    // With no list this sets the default for chunks libpng does not know; the next call names
    // known ones to be skipped as well.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, unused, 4);
    png_set_chunk_cache_max(png, 64);
}

// The two phases that may jump hold no object with a destructor; the row memory is allocated between
// them, outside libpng's frames.
bool read_start(png_context& context, const png_limits& limits, png_structp png, png_infop info,
                 png_uint_32& width, png_uint_32& height, bool& has_alpha, bool& too_large) {
    // Returns 0 when set and 1 when on_error jumps back, with the message already in the context.
    if (setjmp(context.jump) != 0) return false;
    // Lifts libpng's default limit of a million pixels per side, leaving `max_pixels` to decide.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(png, chunk_memory_limit);
    ignore_unused_chunks(png);
    png_set_read_fn(png, &context, read_bytes);
    if (!read_header(png, info, limits, width, height, has_alpha)) {
        too_large = true;
        return false;
    }
    return true;
}

bool finish_rows(png_context& context, png_structp png, png_infop info, png_bytepp rows) {
    // The jump point of read_start died when that function returned, so this phase needs its own.
    if (setjmp(context.jump) != 0) return false;
    png_read_image(png, rows);
    // Reads on to the end chunk, so a file cut off after its pixels fails too.
    png_read_end(png, info);
    return true;
}

// The bytes 11 22 33 FF, in hex, give 0xFF112233.
std::uint32_t word_of(const std::uint8_t* rgba) {
    return std::uint32_t{rgba[3]} << 24 | std::uint32_t{rgba[0]} << 16 | std::uint32_t{rgba[1]} << 8 | rgba[2];
}

}  // namespace

bool decode_png(std::span<const std::uint8_t> bytes, const png_limits& limits, image& out, std::string& error) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    png_context context;
    context.data = bytes.data();
    context.size = bytes.size();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, on_error, on_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Covers a failure of either creation; the destroy call accepts a null struct.
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return false;
    }
    png_uint_32 width = 0, height = 0;
    bool has_alpha = false, too_large = false, out_of_memory = false, ok = false;
    std::vector<std::uint32_t> pixels;
    std::vector<png_bytep> rows;
    try {
        ok = read_start(context, limits, png, info, width, height, has_alpha, too_large);
        if (ok) {
            pixels.resize(std::size_t{width} * height);
            rows.resize(height);
            // libpng writes its RGBA bytes straight into the memory of the words, which saves a
            // second buffer; the loop at the end puts them in order.
            for (png_uint_32 y = 0; y < height; ++y)
                rows[y] = reinterpret_cast<png_bytep>(pixels.data() + std::size_t{y} * width);
            ok = finish_rows(context, png, info, rows.data());
        }
    } catch (const std::bad_alloc&) {
        ok = false;
        out_of_memory = true;
    }
    // Done before the error branches, so each of them returns with libpng's memory freed.
    png_destroy_read_struct(&png, &info, nullptr);
    // Memory and size failures leave no libpng message, so they are reported before the branch
    // that quotes one.
    if (out_of_memory) {
        error = "not enough memory for " + std::to_string(width) + "x" + std::to_string(height) + " pixels";
        return false;
    }
    if (too_large) {
        error = "image of " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels is over the limit of " + std::to_string(limits.max_pixels) + " pixels";
        return false;
    }
    // The rows decoded without an error, so this supplies the message for the branch below.
    if (ok && context.excess_image_data) {
        std::snprintf(context.message, sizeof context.message,
                      "image data inflates to more than the stated %ux%u pixels", unsigned(width), unsigned(height));
        ok = false;
    }
    if (!ok) {
        error = std::string("corrupt PNG: ") + context.message;
        return false;
    }
    // Converts in place. Copying the bytes out first makes the result independent of the machine's
    // byte order.
    for (std::uint32_t& pixel : pixels) {
        std::uint8_t rgba[4];
        std::memcpy(rgba, &pixel, 4);
        pixel = word_of(rgba);
    }
    out.width = width;
    out.height = height;
    out.pixels = std::move(pixels);
    out.has_alpha = has_alpha;
    return true;
}

namespace {

bool encode_rows(png_context& context, png_structp png, png_infop info, const image& picture,
                 png_bytepp rows) {
    if (setjmp(context.jump) != 0) return false;
    // The limits on the sides apply to writing as well, and an upscaled image may exceed the
    // default.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_write_fn(png, &context, write_bytes, flush_nothing);
    png_set_IHDR(png, info, picture.width, picture.height, 8,
                 picture.has_alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

bool encode_png(const image& picture, std::vector<std::uint8_t>& bytes, std::string& error) {
    // A pixel count that does not match the sides would make the row pointers below run past the
    // samples.
    if (picture.width == 0 || picture.height == 0 ||
        picture.pixels.size() != std::size_t{picture.width} * picture.height) {
        error = "cannot encode an image of " + std::to_string(picture.width) + "x" +
                std::to_string(picture.height) + " pixels";
        return false;
    }
    // Without alpha the fourth byte of each word is left out of the file, whatever it holds.
    const std::size_t channels = picture.has_alpha ? 4 : 3;
    std::vector<std::uint8_t> samples;
    std::vector<png_bytep> rows;
    try {
        samples.resize(picture.pixels.size() * channels);
        rows.resize(picture.height);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    std::uint8_t* sample = samples.data();
    for (std::uint32_t pixel : picture.pixels) {
        *sample++ = static_cast<std::uint8_t>(pixel >> 16);
        *sample++ = static_cast<std::uint8_t>(pixel >> 8);
        *sample++ = static_cast<std::uint8_t>(pixel);
        if (channels == 4) *sample++ = static_cast<std::uint8_t>(pixel >> 24);
    }
    // With a width of 10 and 3 channels, row 2 begins at byte 60.
    for (std::uint32_t y = 0; y < picture.height; ++y)
        rows[y] = samples.data() + std::size_t{y} * picture.width * channels;

    // Collected apart and moved to `bytes` only on success, so a failed encode leaves the caller's
    // vector as it was.
    std::vector<std::uint8_t> encoded;
    png_context context;
    context.output = &encoded;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, on_error, on_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    const bool ok = encode_rows(context, png, info, picture, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        error = std::string("cannot encode PNG: ") + context.message;
        return false;
    }
    bytes = std::move(encoded);
    return true;
}

}  // namespace mervalo::tool
