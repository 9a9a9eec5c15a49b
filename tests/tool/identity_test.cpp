// The tool's results pinned: the same bytes on one thread and on several, and the same pixels,
// colour type and bit depth as the tool gave before its pipeline streamed results by bands (the
// digests below), for every filter, chains, edges, cells and palettes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "loaded_plugin.h"
#include "png_fixtures.h"
#include "png_io.h"
#include "sprite.h"
#include "tool_process.h"

namespace mervalo::tool::testing {
namespace {

namespace fs = std::filesystem;

// Two colours in irregular runs, opaque: edges everywhere, at all angles.
image opaque_noise(std::uint32_t width, std::uint32_t height) {
    std::mt19937 random(7);
    image picture{width, height, {}, false};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        picture.pixels.push_back((random() % 3 == 0 ? 0x3060C0u : 0xF0E0D0u) | 0xFF000000u);
    return picture;
}

// The sample sprite stored as a palette image of its own colours.
image palette_sprite() {
    image sprite = sample_sprite();
    for (const std::uint32_t pixel : sprite.pixels)
        if (std::find(sprite.palette.entries.begin(), sprite.palette.entries.end(), pixel) ==
            sprite.palette.entries.end())
            sprite.palette.entries.push_back(pixel);
    std::stable_partition(sprite.palette.entries.begin(), sprite.palette.entries.end(),
                          [](std::uint32_t entry) { return entry >> 24 != 0xFF; });
    sprite.palette.alpha_entries = static_cast<std::size_t>(std::count_if(
        sprite.palette.entries.begin(), sprite.palette.entries.end(), [](std::uint32_t e) { return e >> 24 != 0xFF; }));
    sprite.palette.bit_depth = 4;
    return sprite;
}

struct input_file {
    const char* name;
    image picture;
};

// FNV-1a over what a user sees of a PNG: its size, colour type, bit depth and decoded pixels.
std::uint64_t digest_of(const std::string& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    const auto mix = [&](std::uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8) hash = (hash ^ (word >> shift & 0xFF)) * 0x100000001B3u;
    };
    const image picture = decoded_png(bytes);
    mix(picture.width);
    mix(picture.height);
    mix(static_cast<std::uint8_t>(bytes.at(24)) << 8 | static_cast<std::uint8_t>(bytes.at(25)));
    for (const std::uint32_t pixel : picture.pixels) mix(pixel);
    return hash;
}

struct identity_case {
    const char* input;
    std::vector<std::string> options;
    std::uint64_t digest;
};

// The digests, written by this test with MERVALO_PRINT_DIGESTS=1 (and MERVALO_DIGEST_TOOL naming
// the binary whose results they pin).
const identity_case cases[] = {
#include "identity_digests.inc"
};

TEST(IdentityTest, ResultsAreTheSameOnAnyNumberOfThreadsAndAsBefore) {
    scratch_directory scratch;
    const input_file inputs[] = {
        {"sheet", sample_sheet(512, 384)},
        {"noise", opaque_noise(301, 203)},
        {"palette", palette_sprite()},
        {"dot", opaque_noise(1, 1)},
        {"row", opaque_noise(3, 1)},
    };
    for (const input_file& input : inputs) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(encode_png(input.picture, bytes, error)) << error;
        write_whole_file(scratch.path() / (std::string(input.name) + ".png"), {bytes.begin(), bytes.end()});
    }
    const char* print = std::getenv("MERVALO_PRINT_DIGESTS");
    const char* tool = std::getenv("MERVALO_DIGEST_TOOL");
    for (const identity_case& c : cases) {
        std::string options;
        for (const std::string& option : c.options) options += " " + option;
        SCOPED_TRACE(std::string(c.input) + options);
        std::string results[2];
        for (int run = 0; run < 2; ++run) {
            const fs::path out = scratch.path() / "out.png";
            std::vector<std::string> arguments = {tool ? tool : MERVALO_TOOL, "--plugin", MERVALO_PLUGIN_PATH, "scale",
                                                  (scratch.path() / (std::string(c.input) + ".png")).string(), "-o",
                                                  out.string(), "--no-sync", "-j", run == 0 ? "1" : "7"};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            const process_result result = run_process(arguments);
            ASSERT_EQ(result.exit_code, 0) << result.error;
            results[run] = read_whole_file(out);
        }
        EXPECT_TRUE(results[0] == results[1]) << "-j 1 and -j 7 wrote different bytes";
        const std::uint64_t digest = digest_of(results[0]);
        if (print) {
            std::printf("    {\"%s\", {", c.input);
            for (std::size_t i = 0; i < c.options.size(); ++i) std::printf("%s\"%s\"", i ? ", " : "", c.options[i].c_str());
            std::printf("}, 0x%016llXu},\n", static_cast<unsigned long long>(digest));
        } else {
            EXPECT_EQ(digest, c.digest);
        }
    }
}

}  // namespace
}  // namespace mervalo::tool::testing
