// The band encoder: files joined from pieces of any split open in libpng with the pixels they were
// made of, in every layout, and the same split gives the same bytes on any number of threads.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <optional>
#include <random>

#include "band_threads.h"
#include "png_fixtures.h"
#include "png_io.h"

namespace mervalo::tool::testing {
namespace {

struct layout_case {
    const char* name;
    int bit_depth;       // of the palette; 0 for RGB and RGBA
    bool has_alpha;      // RGBA, or a palette image whose pixels' alpha counts
    std::size_t alphas;  // palette entries with a tRNS alpha
};

const layout_case layout_cases[] = {
    {"rgb", 0, false, 0},           {"rgba", 0, true, 0},           {"palette1", 1, false, 0},
    {"palette2_trns", 2, true, 3},  {"palette4", 4, false, 0},      {"palette4_trns", 4, true, 1},
    {"palette8", 8, false, 0},      {"palette8_trns", 8, true, 200},
};

void PrintTo(const layout_case& kind, std::ostream* out) { *out << kind.name; }

// A picture of pixel art's kind: runs of one colour and rows repeated, in colours of the palette for
// a palette layout; random alphas for RGBA.
image picture_of(const layout_case& kind, std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    image picture{width, height, {}, kind.has_alpha, {}};
    std::vector<std::uint32_t> colours;
    if (kind.bit_depth > 0) {
        const std::size_t count = std::size_t{1} << kind.bit_depth;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t alpha = i < kind.alphas ? static_cast<std::uint32_t>(random() % 256) : 0xFF;
            colours.push_back(alpha << 24 | (static_cast<std::uint32_t>(random()) & 0xFFFFFF));
        }
        picture.palette = {colours, kind.alphas, kind.bit_depth};
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        if (y > 0 && random() % 3 == 0) {
            picture.pixels.insert(picture.pixels.end(), picture.pixels.end() - width, picture.pixels.end());
            continue;
        }
        std::uint32_t pixel = 0;
        for (std::uint32_t x = 0; x < width; ++x) {
            if (x == 0 || random() % 4 == 0)
                pixel = colours.empty() ? static_cast<std::uint32_t>(random()) | (kind.has_alpha ? 0 : 0xFF000000u)
                                        : colours[random() % colours.size()];
            picture.pixels.push_back(pixel);
        }
    }
    return picture;
}

// The file of the picture's pieces, band k holding rows starts[k] .. starts[k + 1] - 1, encoded on
// the runner's workers.
std::vector<std::uint8_t> encoded_in_bands(const image& picture, const std::vector<std::uint32_t>& starts,
                                           band_runner& bands, png_compression level = png_compression::standard) {
    const png_band_encoder encoder(layout_of(picture), level);
    std::vector<png_piece> pieces(starts.size() - 1);
    std::vector<char> encoded(pieces.size(), 0);
    bands.run(static_cast<std::uint32_t>(pieces.size()), [&](std::uint32_t k, std::uint32_t) {
        encoded[k] = encoder.encode(starts[k], starts[k + 1] - starts[k],
                                    picture.pixels.data() + std::size_t{starts[k]} * picture.width, picture.width,
                                    pieces[k]);
    });
    std::vector<std::uint8_t> file = encoder.head();
    std::uint32_t checksum = 1;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        EXPECT_TRUE(encoded[k]) << k;
        file.insert(file.end(), pieces[k].bytes.begin(), pieces[k].bytes.end());
        checksum = png_band_encoder::joined(checksum, pieces[k]);
    }
    const std::vector<std::uint8_t> tail = encoder.tail(checksum);
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

// The image data of every IDAT, inflated by zlib, which checks the stream's end and checksum.
std::optional<std::vector<std::uint8_t>> inflated_image_data(const std::vector<std::uint8_t>& file,
                                                             std::size_t expected) {
    std::vector<std::uint8_t> stream;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = png_get_uint_32(file.data() + at);
        if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0)
            stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 12 + std::size_t{length};
    }
    std::vector<std::uint8_t> data(expected + 1);
    uLongf size = static_cast<uLongf>(data.size());
    if (::uncompress(data.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK || size != expected)
        return std::nullopt;
    data.resize(size);
    return data;
}

// Splits of `height` rows: one band, bands of one row, of two, of five, and the last row alone.
std::vector<std::vector<std::uint32_t>> splits_of(std::uint32_t height) {
    std::vector<std::vector<std::uint32_t>> splits = {{0, height}};
    for (const std::uint32_t rows : {1u, 2u, 5u}) {
        std::vector<std::uint32_t> starts;
        for (std::uint32_t y = 0; y < height; y += rows) starts.push_back(y);
        starts.push_back(height);
        splits.push_back(starts);
    }
    if (height > 1) splits.push_back({0, height - 1, height});
    return splits;
}

class LayoutTest : public ::testing::TestWithParam<layout_case> {};

TEST_P(LayoutTest, EverySplitOpensInLibpngWithThePixelsItWasMadeOf) {
    const layout_case& kind = GetParam();
    band_threads threads(4);
    for (const std::uint32_t width : {1u, 3u, 7u, 9u, 33u}) {
        const image picture = picture_of(kind, width, 11, width);
        const png_layout layout = layout_of(picture);
        ASSERT_EQ(layout.palette.entries.empty(), kind.bit_depth == 0);
        std::vector<std::uint32_t> expected = picture.pixels;
        if (!kind.has_alpha)
            for (std::uint32_t& pixel : expected) pixel |= 0xFF000000u;
        for (const std::vector<std::uint32_t>& starts : splits_of(picture.height)) {
            SCOPED_TRACE(::testing::Message() << "width " << width << ", " << starts.size() - 1 << " bands");
            const std::vector<std::uint8_t> file = encoded_in_bands(picture, starts, inline_bands());
            EXPECT_EQ(file[24], kind.bit_depth > 0 ? kind.bit_depth : 8);
            EXPECT_EQ(file[25], kind.bit_depth > 0 ? PNG_COLOR_TYPE_PALETTE
                                : kind.has_alpha   ? PNG_COLOR_TYPE_RGB_ALPHA
                                                   : PNG_COLOR_TYPE_RGB);
            const std::size_t row_bytes = kind.bit_depth > 0 ? (std::size_t{width} * kind.bit_depth + 7) / 8
                                                             : std::size_t{width} * (kind.has_alpha ? 4 : 3);
            EXPECT_TRUE(inflated_image_data(file, (row_bytes + 1) * picture.height));
            image decoded;
            std::string error;
            ASSERT_TRUE(decode_png(file, {}, decoded, error)) << error;
            EXPECT_EQ(decoded.pixels, expected);
            EXPECT_EQ(decoded.palette.entries, picture.palette.entries);
            EXPECT_EQ(decoded.palette.alpha_entries, picture.palette.alpha_entries);
            // The same bands on four threads, in whatever order they finish: the same bytes.
            EXPECT_EQ(encoded_in_bands(picture, starts, threads), file);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, LayoutTest, ::testing::ValuesIn(layout_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngBandEncoderTest, EveryLevelMakesTheSameImage) {
    const image picture = picture_of(layout_cases[1], 40, 30, 5);
    for (const png_compression level : {png_compression::fast, png_compression::standard, png_compression::small}) {
        SCOPED_TRACE(static_cast<int>(level));
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(encode_png(picture, bytes, error, level)) << error;
        image decoded;
        ASSERT_TRUE(decode_png(bytes, {}, decoded, error)) << error;
        EXPECT_EQ(decoded.pixels, picture.pixels);
        EXPECT_EQ(bytes[41], 0x78);  // the zlib header, after the signature, IHDR and the IDAT's length and type
    }
}

TEST(PngBandEncoderTest, APixelOfNoEntryFailsAPaletteBand) {
    image picture = picture_of(layout_cases[6], 8, 4, 9);
    const png_band_encoder encoder(layout_of(picture), png_compression::standard);
    picture.pixels[21] = 0xFF123457;
    png_piece piece;
    EXPECT_TRUE(encoder.encode(0, 2, picture.pixels.data(), 8, piece));
    EXPECT_FALSE(encoder.encode(2, 2, picture.pixels.data() + 16, 8, piece));
    // The whole image falls back to RGB.
    EXPECT_TRUE(layout_of(picture).palette.entries.empty());
}

// A palette is kept only when its indices fit its bit depth; an opaque image's pixels match as opaque.
TEST(PngBandEncoderTest, LayoutKeepsOnlyAPaletteItsIndicesFit) {
    const indexed_palette two{{0xFF000000, 0xFFFFFFFF}, 0, 1};
    const indexed_palette three_at_one_bit{{0xFF000000, 0xFFFFFFFF, 0xFF808080}, 0, 1};
    const struct {
        image picture;
        bool palette;
    } cases[] = {
        {{2, 1, {0xFF000000, 0xFFFFFFFF}, false, two}, true},
        {{2, 1, {0x00000000, 0x12FFFFFF}, false, two}, true},  // without alpha: taken as opaque
        {{2, 1, {0x00000000, 0xFFFFFFFF}, true, two}, false},  // with alpha: no fully transparent entry
        {{2, 1, {0xFF000000, 0xFFFFFFFF}, false, three_at_one_bit}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture.pixels[0]);
        EXPECT_EQ(!layout_of(c.picture).palette.entries.empty(), c.palette);
    }
}

}  // namespace
}  // namespace mervalo::tool::testing
