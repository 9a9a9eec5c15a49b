// Fuzzes the tool's PNG reader in process. Every input must either decode to
// a well-formed image or fail with a one-line message; a decoded image must
// survive encoding and decoding unchanged. Inputs are also tried with every
// chunk's CRC recomputed, so that mutations of chunk contents reach the
// parsers behind the checksum test.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "png_io.h"

namespace {

using mervalo::tool::decode_png;
using mervalo::tool::encode_png;
using mervalo::tool::image;
using mervalo::tool::png_limits;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "%s %s\n", what, detail.c_str());
    std::abort();
}

constexpr std::uint64_t max_pixels = 1u << 20;

std::uint32_t big_endian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The input with the CRC of every complete chunk after the signature set right.
std::vector<std::uint8_t> with_valid_crcs(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> fixed(bytes.begin(), bytes.end());
    std::size_t at = 8;
    while (at + 12 <= fixed.size()) {
        const std::uint64_t length = big_endian(&fixed[at]);
        if (length > fixed.size() - at - 12) break;
        const std::uint8_t* type_and_data = &fixed[at + 4];
        const auto crc = std::uint32_t(crc32(crc32(0, nullptr, 0), type_and_data, uInt(length + 4)));
        std::uint8_t* stored = &fixed[at + 8 + length];
        for (int i = 0; i < 4; ++i) stored[i] = std::uint8_t(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return fixed;
}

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
