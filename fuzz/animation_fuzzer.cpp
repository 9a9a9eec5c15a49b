// Fuzzes the tool's animation readers (GIF, WebP, APNG, and PNG as one
// frame) in process. Every input must either decode to whole frames of the
// canvas within the pixel limit or fail with a one-line message; decoded
// frames must survive APNG, and GIF where one palette holds them, unchanged.
// PNG inputs are also tried with every chunk's CRC recomputed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "animation.h"
#include "fuzz/png_crcs.h"

namespace {

using mervalo::fuzz::with_valid_crcs;
using mervalo::tool::animation;
using mervalo::tool::image_format;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "%s %s\n", what, detail.c_str());
    std::abort();
}

constexpr std::uint64_t max_pixels = 1u << 18;

// The pixels as seen: fully transparent pixels alike whatever colour they store.
std::vector<std::uint32_t> visible(std::vector<std::uint32_t> pixels) {
    for (std::uint32_t& pixel : pixels)
        if (pixel >> 24 == 0) pixel = 0;
    return pixels;
}

void expect_same_frames(const animation& decoded, const animation& again, bool exact_delays) {
    if (again.width != decoded.width || again.height != decoded.height ||
        again.frames.size() != decoded.frames.size())
        fail("re-encoding changed the canvas or the frames");
    for (std::size_t i = 0; i < decoded.frames.size(); ++i) {
        if (visible(again.frames[i].picture.pixels) != visible(decoded.frames[i].picture.pixels))
            fail("re-encoding changed a frame's pixels");
        if (exact_delays && again.frames[i].delay_ms != decoded.frames[i].delay_ms)
            fail("re-encoding changed a frame's delay");
    }
}

void round_trip(const animation& decoded, image_format format) {
    std::vector<std::uint8_t> encoded;
    std::string error;
    if (!mervalo::tool::encode_animation(decoded, format, mervalo::tool::png_compression::fast,
                                         mervalo::tool::inline_bands(), encoded, error)) {
        if (format == image_format::apng) fail("cannot encode decoded frames as APNG:", error);
        return;
    }
    animation again;
    if (!mervalo::tool::decode_animation(encoded, max_pixels, again, error)) fail("cannot decode its own output:", error);
    const bool short_delays = std::all_of(decoded.frames.begin(), decoded.frames.end(),
                                          [](const auto& frame) { return frame.delay_ms <= 65535; });
    expect_same_frames(decoded, again, format == image_format::apng && short_delays);
}

void check_one(std::span<const std::uint8_t> bytes) {
    animation decoded;
    std::string error;
    if (!mervalo::tool::decode_animation(bytes, max_pixels, decoded, error)) {
        if (error.empty() || error.find('\n') != std::string::npos) fail("failure without a one-line message:", error);
        return;
    }
    const std::uint64_t canvas = std::uint64_t(decoded.width) * decoded.height;
    if (canvas == 0 || decoded.frames.empty() || decoded.frames.size() * canvas > max_pixels)
        fail("decoded animation has an impossible size");
    for (const auto& frame : decoded.frames)
        if (frame.picture.width != decoded.width || frame.picture.height != decoded.height ||
            frame.picture.pixels.size() != canvas)
            fail("a frame is not the whole canvas");
    round_trip(decoded, image_format::apng);
    round_trip(decoded, image_format::gif);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_one(bytes);
    if (mervalo::tool::kind_of(bytes) != mervalo::tool::file_kind::png &&
        mervalo::tool::kind_of(bytes) != mervalo::tool::file_kind::apng)
        return 0;
    const std::vector<std::uint8_t> fixed = with_valid_crcs(bytes);
    if (!std::equal(fixed.begin(), fixed.end(), bytes.begin())) check_one(fixed);
    return 0;
}
