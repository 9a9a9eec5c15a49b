// PNG files made for the tests: any colour type, bit depth and interlacing through libpng, and
// hand-assembled chunk streams for files that libpng would refuse to write.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <csetjmp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "png_io.h"

namespace mervalo::tool::testing {

// A PNG file's bytes decoded by the tool's own decoder, which must take them.
inline image decoded_png(const std::string& bytes) {
    image picture;
    std::string error;
    EXPECT_TRUE(decode_png({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, {}, picture, error))
        << error;
    return picture;
}

// One PNG as the file stores it: raw samples per pixel (1 for grey and palette, 2 for grey+alpha,
// 3 for RGB, 4 for RGBA), each of `bit_depth` bits.
struct png_fixture {
    std::uint32_t width = 0, height = 0;
    int colour_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<std::uint16_t> samples;     // row after row, channel after channel
    std::vector<png_color> palette;         // for PNG_COLOR_TYPE_PALETTE
    std::vector<std::uint8_t> palette_alpha;  // tRNS of a palette image
    std::optional<png_color_16> transparent;  // tRNS of a grey or RGB image
};

inline int channels_of(int colour_type) {
    switch (colour_type) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

namespace detail {

inline void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

inline void flush_nothing(png_structp) {}

// Packs one row of samples as the file stores them: big-endian 16-bit, or several per byte.
inline std::vector<std::uint8_t> packed_row(const png_fixture& fixture, std::uint32_t y) {
    const std::size_t count = std::size_t{fixture.width} * channels_of(fixture.colour_type);
    const std::uint16_t* samples = fixture.samples.data() + y * count;
    std::vector<std::uint8_t> row((count * fixture.bit_depth + 7) / 8);
    for (std::size_t i = 0; i < count; ++i) {
        if (fixture.bit_depth == 16) {
            row[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);
            row[2 * i + 1] = static_cast<std::uint8_t>(samples[i]);
        } else {
            const std::size_t bit = i * fixture.bit_depth;
            row[bit / 8] |= static_cast<std::uint8_t>(samples[i] << (8 - fixture.bit_depth - bit % 8));
        }
    }
    return row;
}

}  // namespace detail

inline std::vector<std::uint8_t> encode_fixture(const png_fixture& fixture) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<png_bytep> pointers;
    for (std::uint32_t y = 0; y < fixture.height; ++y) rows.push_back(detail::packed_row(fixture, y));
    for (auto& row : rows) pointers.push_back(row.data());

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("fixture encoding failed");
    }
    png_set_write_fn(png, &bytes, detail::append_bytes, detail::flush_nothing);
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bit_depth, fixture.colour_type,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty())
        png_set_PLTE(png, info, fixture.palette.data(), static_cast<int>(fixture.palette.size()));
    if (!fixture.palette_alpha.empty())
        png_set_tRNS(png, info, fixture.palette_alpha.data(), static_cast<int>(fixture.palette_alpha.size()), nullptr);
    if (fixture.transparent) png_set_tRNS(png, info, nullptr, 0, &*fixture.transparent);
    png_write_info(png, info);
    if (fixture.interlaced) png_set_interlace_handling(png);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// A chunk: length, type, data, CRC of type and data.
inline void append_chunk(std::vector<std::uint8_t>& file, std::string_view type, const std::vector<std::uint8_t>& data) {
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(length >> shift));
    const std::size_t start = file.size();
    file.insert(file.end(), type.begin(), type.end());
    file.insert(file.end(), data.begin(), data.end());
    const auto crc = static_cast<std::uint32_t>(::crc32(0, file.data() + start, static_cast<uInt>(file.size() - start)));
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// An 8-bit RGB file with the given header size and `compressed` as its only IDAT.
inline std::vector<std::uint8_t> png_of_stream(std::uint32_t width, std::uint32_t height,
                                               const std::vector<std::uint8_t>& compressed) {
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(value >> shift));
    header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB, 0, 0, 0});
    append_chunk(file, "IHDR", header);
    append_chunk(file, "IDAT", compressed);
    append_chunk(file, "IEND", {});
    return file;
}

// The same with `image_data` compressed.
inline std::vector<std::uint8_t> assembled_png(std::uint32_t width, std::uint32_t height,
                                               const std::vector<std::uint8_t>& image_data) {
    uLongf size = ::compressBound(static_cast<uLong>(image_data.size()));
    std::vector<std::uint8_t> compressed(size);
    ::compress2(compressed.data(), &size, image_data.data(), static_cast<uLong>(image_data.size()), 9);
    compressed.resize(size);
    return png_of_stream(width, height, compressed);
}

}  // namespace mervalo::tool::testing
