// Fuzzes the tool's PNG reader in process. Every input must either decode to
// a well-formed image or fail with a one-line message; a decoded image must
// survive encoding and decoding unchanged. Inputs are also tried with every
// chunk's CRC recomputed, so that mutations of chunk contents reach the
// parsers behind the checksum test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz/png_crcs.h"
#include "png_io.h"

namespace {

using mervalo::tool::decode_png;
using mervalo::tool::encode_png;
using mervalo::fuzz::with_valid_crcs;
using mervalo::tool::image;
using mervalo::tool::png_limits;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "%s %s\n", what, detail.c_str());
    std::abort();
}

constexpr std::uint64_t max_pixels = 1u << 20;

void check_one(std::span<const std::uint8_t> bytes) {
    image picture;
    std::string error;
    if (!decode_png(bytes, png_limits{max_pixels}, picture, error)) {
        if (error.empty() || error.find('\n') != std::string::npos) fail("failure without a one-line message:", error);
        return;
    }
    const std::uint64_t pixels = std::uint64_t(picture.width) * picture.height;
    if (picture.width == 0 || picture.height == 0 || pixels > max_pixels || picture.pixels.size() != pixels)
        fail("decoded image has an impossible size");
    if (!picture.has_alpha)
        for (const std::uint32_t p : picture.pixels)
            if (p >> 24 != 0xFF) fail("opaque image with a transparent pixel");

    std::vector<std::uint8_t> encoded;
    if (!encode_png(picture, encoded, error)) fail("cannot encode a decoded image:", error);
    image again;
    if (!decode_png(encoded, png_limits{max_pixels}, again, error)) fail("cannot decode its own output:", error);
    if (again.width != picture.width || again.height != picture.height || again.pixels != picture.pixels)
        fail("encoding and decoding changed the image");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_one(bytes);
    const std::vector<std::uint8_t> fixed = with_valid_crcs(bytes);
    if (!std::equal(fixed.begin(), fixed.end(), bytes.begin())) check_one(fixed);
    return 0;
}
