// PNG decoding of every colour type, and the files the decoder must refuse.
#include <gtest/gtest.h>

#include <random>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "png_fixtures.h"
#include "png_io.h"

namespace mervalo::tool::testing {
namespace {

struct colour_case {
    const char* name;
    int colour_type;
    int bit_depth;
    bool interlaced = false;
    bool with_transparency = false;  // tRNS for grey, RGB and palette images
};

// A fixture of that kind with random samples, and the 0xAARRGGBB pixels it stands for.
struct decoded_fixture {
    png_fixture fixture;
    std::vector<std::uint32_t> expected;
};

std::uint8_t to_8_bits(std::uint16_t sample, int bit_depth) {
    if (bit_depth == 16) return static_cast<std::uint8_t>((sample * 255u + 32767u) / 65535u);
    return static_cast<std::uint8_t>(sample * 255u / ((1u << bit_depth) - 1));
}

decoded_fixture make_fixture(const colour_case& kind, std::uint32_t seed) {
    std::mt19937 random(seed);
    decoded_fixture made;
    png_fixture& fixture = made.fixture;
    fixture.width = 13;
    fixture.height = 7;
    fixture.colour_type = kind.colour_type;
    fixture.bit_depth = kind.bit_depth;
    fixture.interlaced = kind.interlaced;
    const int channels = channels_of(kind.colour_type);
    const std::uint32_t top = (1u << kind.bit_depth) - 1;
    const bool palette = kind.colour_type == PNG_COLOR_TYPE_PALETTE;
    if (palette) {
        for (std::uint32_t i = 0; i <= top; ++i)
            fixture.palette.push_back({static_cast<png_byte>(random()), static_cast<png_byte>(random()),
                                       static_cast<png_byte>(random())});
        if (kind.with_transparency)
            for (std::uint32_t i = 0; i <= top; i += 2) fixture.palette_alpha.push_back(static_cast<std::uint8_t>(random()));
    }
    for (std::size_t i = 0; i < std::size_t{fixture.width} * fixture.height * channels; ++i) {
        std::uint16_t sample = static_cast<std::uint16_t>(random() % (top + 1));
        if (kind.bit_depth == 16) sample = static_cast<std::uint16_t>(sample / 257 * 257);  // exact in 8 bits
        fixture.samples.push_back(sample);
    }
    const std::uint16_t* first = fixture.samples.data();
    if (kind.with_transparency && !palette) {
        png_color_16 key{};
        key.gray = key.red = first[0];
        key.green = channels == 3 ? first[1] : 0;
        key.blue = channels == 3 ? first[2] : 0;
        fixture.transparent = key;
    }
    for (std::size_t p = 0; p < std::size_t{fixture.width} * fixture.height; ++p) {
        const std::uint16_t* s = fixture.samples.data() + p * channels;
        std::uint32_t r, g, b, a = 0xFF;
        if (palette) {
            const png_color& entry = fixture.palette[s[0]];
            r = entry.red, g = entry.green, b = entry.blue;
            if (s[0] < fixture.palette_alpha.size()) a = fixture.palette_alpha[s[0]];
        } else if (channels <= 2) {
            r = g = b = to_8_bits(s[0], kind.bit_depth);
            if (channels == 2) a = to_8_bits(s[1], kind.bit_depth);
            else if (fixture.transparent && s[0] == fixture.transparent->gray) a = 0;
        } else {
            r = to_8_bits(s[0], kind.bit_depth), g = to_8_bits(s[1], kind.bit_depth), b = to_8_bits(s[2], kind.bit_depth);
            if (channels == 4) a = to_8_bits(s[3], kind.bit_depth);
            else if (fixture.transparent && s[0] == first[0] && s[1] == first[1] && s[2] == first[2]) a = 0;
        }
        made.expected.push_back(a << 24 | r << 16 | g << 8 | b);
    }
    return made;
}

const colour_case colour_cases[] = {
    {"grey1", PNG_COLOR_TYPE_GRAY, 1},
    {"grey2", PNG_COLOR_TYPE_GRAY, 2},
    {"grey4", PNG_COLOR_TYPE_GRAY, 4},
    {"grey8", PNG_COLOR_TYPE_GRAY, 8},
    {"grey16", PNG_COLOR_TYPE_GRAY, 16},
    {"grey8_trns", PNG_COLOR_TYPE_GRAY, 8, false, true},
    {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
    {"rgb8", PNG_COLOR_TYPE_RGB, 8},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16},
    {"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, false, true},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
    {"palette1", PNG_COLOR_TYPE_PALETTE, 1},
    {"palette2", PNG_COLOR_TYPE_PALETTE, 2},
    {"palette4", PNG_COLOR_TYPE_PALETTE, 4},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8},
    {"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, false, true},
    {"grey2_interlaced", PNG_COLOR_TYPE_GRAY, 2, true},
    {"rgb16_interlaced", PNG_COLOR_TYPE_RGB, 16, true},
    {"rgba8_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
    {"palette4_interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, true},
};

void PrintTo(const colour_case& kind, std::ostream* out) { *out << kind.name; }

class ColourTypeTest : public ::testing::TestWithParam<colour_case> {};

TEST_P(ColourTypeTest, DecodesToEightBitRgbaAndSurvivesAReencode) {
    const colour_case& kind = GetParam();
    const decoded_fixture made = make_fixture(kind, 17);
    const std::vector<std::uint8_t> file = encode_fixture(made.fixture);

    image decoded;
    std::string error;
    ASSERT_TRUE(decode_png(file, {}, decoded, error)) << error;
    EXPECT_EQ(decoded.width, made.fixture.width);
    EXPECT_EQ(decoded.height, made.fixture.height);
    const bool transparent = (kind.colour_type & PNG_COLOR_MASK_ALPHA) != 0 || kind.with_transparency;
    EXPECT_EQ(decoded.has_alpha, transparent);
    ASSERT_EQ(decoded.pixels, made.expected);

    // Out with its palette at its depth, or without one as 8-bit RGB or RGBA, and back: nothing changes.
    const bool palette = kind.colour_type == PNG_COLOR_TYPE_PALETTE;
    for (const bool keep_palette : {true, false}) {
        SCOPED_TRACE(keep_palette);
        image written = decoded;
        if (!keep_palette) written.palette = {};
        std::vector<std::uint8_t> encoded;
        ASSERT_TRUE(encode_png(written, encoded, error)) << error;
        if (palette && keep_palette) {
            EXPECT_EQ(encoded[25], PNG_COLOR_TYPE_PALETTE);
            EXPECT_EQ(encoded[24], kind.bit_depth);
        } else {
            EXPECT_EQ(encoded[25], transparent ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
            EXPECT_EQ(encoded[24], 8);
        }
        image again;
        ASSERT_TRUE(decode_png(encoded, {}, again, error)) << error;
        EXPECT_EQ(again.pixels, decoded.pixels);
        EXPECT_EQ(again.has_alpha, decoded.has_alpha);
        EXPECT_EQ(again.palette.entries, written.palette.entries);
        EXPECT_EQ(again.palette.alpha_entries, written.palette.alpha_entries);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ColourTypeTest, ::testing::ValuesIn(colour_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// `data` as a zlib stream.
std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& data, int level) {
    uLongf size = ::compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> compressed(size);
    ::compress2(compressed.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
    compressed.resize(size);
    return compressed;
}

std::vector<std::uint8_t> small_rgb_file() { return encode_fixture(make_fixture({"rgb8", PNG_COLOR_TYPE_RGB, 8}, 3).fixture); }

// Decoding must fail with a message; the image passed in stays as it was.
void expect_refused(const std::vector<std::uint8_t>& file, const std::string& why, png_limits limits = {}) {
    image decoded;
    decoded.width = 77;
    std::string error;
    EXPECT_FALSE(decode_png(file, limits, decoded, error));
    EXPECT_NE(error.find(why), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(decoded.width, 77u);
}

TEST(DecodePngTest, RefusesWhatIsNotAWholePng) {
    const std::vector<std::uint8_t> file = small_rgb_file();
    expect_refused({}, "not a PNG");
    expect_refused({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "not a PNG");
    // Every cut: in the signature, the header, the image data and the end chunk.
    for (const std::size_t length : {std::size_t{4}, std::size_t{8}, std::size_t{20}, std::size_t{33},
                                      file.size() / 2, file.size() - 12, file.size() - 1}) {
        SCOPED_TRACE(length);
        expect_refused({file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)}, length < 8 ? "not a PNG" : "");
    }
}

TEST(DecodePngTest, RefusesDamagedChunks) {
    const std::vector<std::uint8_t> file = small_rgb_file();
    std::vector<std::uint8_t> damaged = file;
    damaged[40] ^= 0x55;  // inside IDAT: its CRC no longer matches
    expect_refused(damaged, "corrupt PNG");
    damaged = file;
    damaged[12] = 'X';  // IHDR renamed: the first chunk is not a header
    expect_refused(damaged, "corrupt PNG");
    // A header of 0 x 5 pixels.
    expect_refused(assembled_png(0, 5, std::vector<std::uint8_t>(5)), "corrupt PNG");
    // The zlib stream's Adler-32 of the image data, its last four bytes, does not match.
    std::vector<std::uint8_t> stream = deflated({0, 1, 2, 3, 4, 5, 6}, 9);
    stream.back() ^= 1;
    expect_refused(png_of_stream(2, 1, stream), "corrupt PNG: image data checksum (Adler-32) mismatch");
}

TEST(DecodePngTest, RefusesImagesOverThePixelLimitBeforeAllocating) {
    // Stated sizes whose pixel buffers would not fit or would be absurd; the data is tiny.
    expect_refused(assembled_png(100000, 100000, std::vector<std::uint8_t>(301)), "over the limit");
    expect_refused(assembled_png(0x7FFFFFFF, 0x7FFFFFFF, std::vector<std::uint8_t>(16)), "over the limit");
    expect_refused(small_rgb_file(), "over the limit of 90 pixels", png_limits{90});
    image decoded;
    std::string error;
    EXPECT_TRUE(decode_png(small_rgb_file(), png_limits{91}, decoded, error)) << error;
}

TEST(DecodePngTest, RefusesImageDataThatInflatesBeyondItsSize) {
    // 1 x 1 RGB needs 4 bytes (filter byte and three samples); this stream inflates to 32 MiB.
    expect_refused(assembled_png(1, 1, std::vector<std::uint8_t>(32u << 20)), "inflates to more");
    // The exact size is fine.
    image decoded;
    std::string error;
    ASSERT_TRUE(decode_png(assembled_png(1, 1, {0, 10, 20, 30}), {}, decoded, error)) << error;
    EXPECT_EQ(decoded.pixels, std::vector<std::uint32_t>{0xFF0A141E});
    // Too little data is truncation.
    expect_refused(assembled_png(2, 2, {0, 10, 20, 30}), "corrupt PNG");
}

// Image data past the last row ends decoding at once: a bomb cut short inside its image data
// fails as a bomb, not as a truncated file, because the reader never gets to the cut.
TEST(DecodePngTest, StopsAtTheFirstByteOfImageDataPastTheLastRow) {
    const std::vector<std::uint8_t> file = assembled_png(1, 1, std::vector<std::uint8_t>(16u << 20));
    // No end chunk, no CRC, not the last bytes of the stream.
    expect_refused({file.begin(), file.end() - (12 + 4 + 100)}, "inflates to more");
}

TEST(DecodePngTest, EveryCutOfAnInterlacedFileIsRefused) {
    for (const colour_case& kind : {colour_case{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
                                    colour_case{"grey1", PNG_COLOR_TYPE_GRAY, 1, true}}) {
        const std::vector<std::uint8_t> file = encode_fixture(make_fixture(kind, 4).fixture);
        for (std::size_t length = 8; length < file.size(); ++length) {
            SCOPED_TRACE(::testing::Message() << kind.name << " cut at " << length);
            expect_refused({file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)}, "corrupt PNG");
        }
    }
}

// Whether decoding `file` in a child process whose address space allows `room` bytes more than it
// holds fails with `why`. Without the limit under the sanitizers, whose allocators abort instead of
// failing: there only a decode that allocates nothing big can be checked.
void expect_refused_in_little_memory(const std::vector<std::uint8_t>& file, std::size_t room, const std::string& why) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + room;
        const struct rlimit address_space {limit, limit};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &address_space) != 0) ::_exit(2);
#else
        (void)room;
#endif
        image decoded;
        std::string error;
        const bool refused = !decode_png(file, {}, decoded, error) && error.find(why) != std::string::npos;
        if (!refused) std::fprintf(stderr, "%s\n", error.c_str());
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A file of a few bytes that states a tall image is refused before its pixels are allocated: with
// 128 MiB of room, where the image would take 256 MiB.
TEST(DecodePngTest, AShortFileAllocatesNothingItsDataCannotFill) {
    expect_refused_in_little_memory(assembled_png(1, 1u << 26, std::vector<std::uint8_t>(4)), 128u << 20,
                                    "file is truncated");
}

// A one-bit grey row as wide as the limit allows: libpng's row of 8-bit RGBA takes 256 MiB, 32 times
// the file's data, and does not fit in 64 MiB.
TEST(DecodePngTest, MemoryRunningOutInsideLibpngIsToldAsSuch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators abort where malloc would fail";
#endif
    constexpr std::uint32_t width = 1u << 26;
    std::mt19937 random(8);
    std::vector<std::uint8_t> row(1 + width / 8);
    for (std::uint8_t& byte : row) byte = static_cast<std::uint8_t>(random());
    row[0] = 0;
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    append_chunk(file, "IHDR", {0x04, 0, 0, 0, 0, 0, 0, 1, 1, PNG_COLOR_TYPE_GRAY, 0, 0, 0});
    append_chunk(file, "IDAT", deflated(row, 1));
    append_chunk(file, "IEND", {});
    expect_refused_in_little_memory(file, 64u << 20, "not enough memory for 67108864x1 pixels");
}

// A pixel takes the entry of its own colour and alpha; a fully transparent one of another colour
// the first fully transparent entry; one of no entry makes the image RGBA.
TEST(EncodePngTest, PixelsTakeTheirOwnEntryElseTheFirstTransparentOne) {
    const indexed_palette palette{{0xFFC02020, 0x0000FF00, 0x000000FF}, 3, 8};
    const struct {
        std::vector<std::uint32_t> pixels;
        int colour_type;
        std::vector<std::uint32_t> decoded;
    } cases[] = {
        {{0xFFC02020, 0x0000FF00, 0x000000FF}, PNG_COLOR_TYPE_PALETTE, {0xFFC02020, 0x0000FF00, 0x000000FF}},
        {{0xFFC02020, 0x00123456, 0x000000FF}, PNG_COLOR_TYPE_PALETTE, {0xFFC02020, 0x0000FF00, 0x000000FF}},
        {{0xFFC02020, 0x80C02020, 0x000000FF}, PNG_COLOR_TYPE_RGB_ALPHA, {0xFFC02020, 0x80C02020, 0x000000FF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour_type);
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(encode_png(image{3, 1, c.pixels, true, palette}, bytes, error)) << error;
        EXPECT_EQ(bytes[25], c.colour_type);
        image again;
        ASSERT_TRUE(decode_png(bytes, {}, again, error)) << error;
        EXPECT_EQ(again.pixels, c.decoded);
    }
}

TEST(EncodePngTest, RefusesAnEmptyOrInconsistentImage) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(encode_png(image{}, bytes, error));
    EXPECT_FALSE(encode_png(image{2, 2, {1, 2, 3}, false}, bytes, error));
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace mervalo::tool::testing
