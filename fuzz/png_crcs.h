// PNG inputs with every chunk's CRC set right, so that mutations of chunk
// contents reach the parsers behind the checksum test.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>
#include <vector>

namespace mervalo::fuzz {

inline std::uint32_t big_endian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The input with the CRC of every complete chunk after the signature set right.
inline std::vector<std::uint8_t> with_valid_crcs(std::span<const std::uint8_t> bytes) {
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

}  // namespace mervalo::fuzz
