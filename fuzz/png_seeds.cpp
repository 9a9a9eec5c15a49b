// Writes a small seed corpus for the PNG fuzz target into a directory: one
// tiny file per colour type and bit depth the reader handles, some
// interlaced (down to 1x1, where passes are empty), some with a transparent
// colour, all drawn here, each also cut at every chunk boundary; and a few
// hostile files put together chunk by chunk (bombs, a tall image in a short
// file).
//
//     mervalo_png_seeds DIRECTORY
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seed_files.h"

namespace {

using mervalo::fuzz::write_seed_file;

struct seed {
    const char* name;
    int colour_type;
    int bit_depth;
    bool interlaced;
    bool transparent_colour;  // a tRNS chunk
    std::uint32_t width, height;
};

constexpr seed seeds[] = {
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false, 5, 3},
    {"rgb8_interlaced_trns", PNG_COLOR_TYPE_RGB, 8, true, true, 9, 9},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false, 3, 2},
    {"rgba8_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, 4, 4},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false, 2, 3},
    {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false, 9, 2},
    {"grey4_trns", PNG_COLOR_TYPE_GRAY, 4, false, true, 3, 3},
    {"grey16_interlaced", PNG_COLOR_TYPE_GRAY, 16, true, false, 5, 5},
    {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, 3, 1},
    {"palette2_trns", PNG_COLOR_TYPE_PALETTE, 2, false, true, 6, 2},
    {"palette8_interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, false, 8, 3},
    {"one_pixel", PNG_COLOR_TYPE_RGB, 8, false, false, 1, 1},
    {"one_pixel_interlaced", PNG_COLOR_TYPE_RGB, 8, true, false, 1, 1},
    {"row_interlaced", PNG_COLOR_TYPE_GRAY, 8, true, false, 7, 1},
    {"column_interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, false, 1, 6},
    {"grey2_interlaced", PNG_COLOR_TYPE_GRAY, 2, true, false, 3, 5},
};

int channels_of(int colour_type) {
    switch (colour_type) {
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        default: return 1;
    }
}

// Rows of packed samples: a gradient that uses every value the depth allows.
std::vector<std::vector<png_byte>> rows_of(const seed& s) {
    const int samples_per_row = int(s.width) * channels_of(s.colour_type);
    const std::size_t row_bytes = (std::size_t(samples_per_row) * std::size_t(s.bit_depth) + 7) / 8;
    const unsigned max_sample = s.colour_type == PNG_COLOR_TYPE_PALETTE ? 3u : (1u << s.bit_depth) - 1;
    std::vector<std::vector<png_byte>> rows(s.height, std::vector<png_byte>(row_bytes));
    for (std::uint32_t y = 0; y < s.height; ++y) {
        for (int i = 0; i < samples_per_row; ++i) {
            const unsigned value = (unsigned(i) * 37u + y * 101u) % (max_sample + 1);
            if (s.bit_depth == 16) {
                rows[y][std::size_t(2 * i)] = png_byte(value >> 8);
                rows[y][std::size_t(2 * i + 1)] = png_byte(value);
            } else {
                const int bit = i * s.bit_depth;
                rows[y][std::size_t(bit / 8)] |= png_byte(value << (8 - s.bit_depth - bit % 8));
            }
        }
    }
    return rows;
}

bool write_seed(const seed& s, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<png_byte>> rows = rows_of(s);
    std::vector<png_bytep> row_pointers;
    for (auto& row : rows) row_pointers.push_back(row.data());
    const bool written = [&] {
        if (setjmp(png_jmpbuf(png))) return false;
        png_init_io(png, out);
        png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type,
                     s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
            png_color palette[4] = {{0x10, 0x20, 0x30}, {0xF8, 0xD0, 0x30}, {0xC0, 0x28, 0x28}, {0x50, 0x80, 0xE0}};
            png_set_PLTE(png, info, palette, 4);
            if (s.transparent_colour) {
                png_byte alpha[2] = {0, 128};
                png_set_tRNS(png, info, alpha, 2, nullptr);
            }
        } else if (s.transparent_colour) {
            png_color_16 colour{0, 1, 1, 1, 1};
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
        png_set_rows(png, info, row_pointers.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        return true;
    }();
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0 && written;
}

// A chunk with its length and CRC.
std::string chunk(const char* type, const std::string& data) {
    const auto big_endian = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const std::string body = type + data;
    const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return big_endian(std::uint32_t(data.size())) + body + big_endian(crc);
}

std::string header(std::uint32_t width, std::uint32_t height) {
    std::string data;
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) data += char(v >> shift);
    data += std::string{8, 0, 0, 0, 0};  // 8-bit grey, not interlaced
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", data);
}

std::string compressed(const std::string& data, bool then_invalid_block) {
    z_stream stream{};
    deflateInit(&stream, 9);
    std::string out(deflateBound(&stream, uLong(data.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, then_invalid_block ? Z_SYNC_FLUSH : Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // A final block of the reserved type 3: inflating up to it is an error.
    return then_invalid_block ? out + "\x07" : out;
}

// One row of one grey pixel, then `excess` bytes past the last row.
std::string bomb(std::size_t excess, bool then_invalid_block) {
    return header(1, 1) + chunk("IDAT", compressed(std::string(2 + excess, '\0'), then_invalid_block)) +
           chunk("IEND", "");
}

struct hostile_seed {
    const char* name;
    std::string bytes;
};

std::vector<hostile_seed> hostile_seeds() {
    return {
        // A text chunk that states far more bytes than the file holds.
        {"text_chunk_beyond_end", header(3, 3) + std::string("\x70\x00\x00\x00tEXt", 8)},
        // A size over any sane limit.
        {"huge_size", header(100000, 100000) + chunk("IDAT", std::string("\x78\x9c\x63\x60", 4)) + chunk("IEND", "")},
        // Image data cut off in the middle of the zlib stream.
        {"truncated_image_data", header(3, 3) + chunk("IDAT", std::string("\x78\x9c\x63\x60", 4))},
        // Image data that goes on past the last row, and past that into a broken block.
        {"bomb", bomb(1 << 20, false)},
        {"bomb_then_invalid_block", bomb(1 << 16, true)},
        // A million rows stated, a few bytes of image data.
        {"tall_image_short_file", header(1, 1000000) + chunk("IDAT", compressed(std::string(64, '\0'), false))},
    };
}

// The file at `path` cut after its signature and after each of its chunks but the last, as
// PATH-cut-OFFSET.png.
bool write_cuts(const std::string& path) {
    std::string bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) bytes += char(c);
    std::fclose(in);
    const std::string stem = path.substr(0, path.size() - 4);
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        if (!write_seed_file(stem + "-cut" + std::to_string(at) + ".png", bytes.substr(0, at))) return false;
        const auto length = std::size_t(png_get_uint_32(reinterpret_cast<png_const_bytep>(bytes.data() + at)));
        at += 12 + length;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* directory = mervalo::fuzz::seed_directory(argc, argv);
    if (directory == nullptr) return 2;
    for (const seed& s : seeds) {
        const std::string path = std::string(directory) + "/" + s.name + ".png";
        if (!write_seed(s, path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        if (!write_cuts(path)) return 1;
    }
    for (const hostile_seed& h : hostile_seeds())
        if (!write_seed_file(std::string(directory) + "/" + h.name + ".png", h.bytes)) return 1;
    return 0;
}
