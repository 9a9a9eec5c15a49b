// The byte layout of a library fuzz input, read by the target and written by
// its seed generator: nine bytes of case fields, a content kind, four palette
// words (and one byte more for the alpha pair), then the pixels packed at the
// kind's bits per pixel, least significant bit first. Packed pixels keep a
// frame of 100x70 within a few kilobytes of input, every byte of it shaping a
// few pixels. What each field means is up to the target.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/input_bytes.h"

namespace mervalo::fuzz {

// How the packed pixels become colours.
enum class content_kind : std::uint8_t {
    raw,          // 32 bits: the pixel itself
    two_colours,  // 1 bit: palette[0] or palette[1]
    alpha_pair,   // 2 bits: of four colours, the first two differing only in bits 24-31
    near,         // 12 bits: each channel of palette[0] moved by -8 .. +7
};

constexpr unsigned bits_per_pixel(content_kind kind) {
    switch (kind) {
        case content_kind::raw: return 32;
        case content_kind::two_colours: return 1;
        case content_kind::alpha_pair: return 2;
        default: return 12;
    }
}

// Flags of the case.
enum case_flag : std::uint8_t {
    wide = 1,              // widths 200 to 239 instead of 0 to 151
    source_bottom_up = 2,  // rows stored bottom-up, with a negative pitch
    target_bottom_up = 4,
    below_minimum = 8,  // keep a size below the filter's minimum
};

struct render_input {
    std::uint8_t id_choice = 0;
    std::uint8_t flags = 0;
    std::uint16_t width_choice = 0;
    std::uint8_t height_choice = 0;
    std::uint8_t source_padding_choice = 0, target_padding_choice = 0;
    std::uint8_t source_layout_choice = 0, target_layout_choice = 0;
    std::uint8_t kind_choice = 0;
    std::array<std::uint32_t, 4> palette{};
    std::uint8_t alpha_choice = 0;  // only for the alpha pair
    std::vector<std::uint8_t> pixels;

    content_kind kind() const { return content_kind(kind_choice % 4); }
};

inline render_input read_render_input(input_bytes& input) {
    render_input r;
    r.id_choice = input.byte();
    r.flags = input.byte();
    const std::uint8_t width_low = input.byte();
    r.width_choice = std::uint16_t(width_low | input.byte() << 8);
    r.height_choice = input.byte();
    r.source_padding_choice = input.byte();
    r.target_padding_choice = input.byte();
    r.source_layout_choice = input.byte();
    r.target_layout_choice = input.byte();
    r.kind_choice = input.byte();
    for (std::uint32_t& colour : r.palette) colour = input.word();
    if (r.kind() == content_kind::alpha_pair) r.alpha_choice = input.byte();
    r.pixels = input.rest();
    return r;
}

inline std::vector<std::uint8_t> bytes_of(const render_input& r) {
    std::vector<std::uint8_t> bytes = {r.id_choice,
                                       r.flags,
                                       std::uint8_t(r.width_choice),
                                       std::uint8_t(r.width_choice >> 8),
                                       r.height_choice,
                                       r.source_padding_choice,
                                       r.target_padding_choice,
                                       r.source_layout_choice,
                                       r.target_layout_choice,
                                       r.kind_choice};
    for (const std::uint32_t colour : r.palette)
        for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(colour >> (8 * i)));
    if (r.kind() == content_kind::alpha_pair) bytes.push_back(r.alpha_choice);
    bytes.insert(bytes.end(), r.pixels.begin(), r.pixels.end());
    return bytes;
}

// Packs `values` (each below 2^bits) least significant bit first.
inline std::vector<std::uint8_t> packed(const std::vector<std::uint32_t>& values, unsigned bits) {
    std::vector<std::uint8_t> bytes((values.size() * bits + 7) / 8);
    std::size_t at = 0;
    for (const std::uint32_t value : values)
        for (unsigned b = 0; b < bits; ++b, ++at)
            bytes[at / 8] |= std::uint8_t((value >> b & 1) << (at % 8));
    return bytes;
}

// The `count` values of `bits` bits packed in `bytes` (not empty), the stream
// repeated when it is shorter (a partial value at its end runs on into its
// start).
inline std::vector<std::uint32_t> unpacked(const std::vector<std::uint8_t>& bytes, unsigned bits, std::size_t count) {
    std::vector<std::uint32_t> values(count);
    const std::size_t stream_bits = bytes.size() * 8;
    std::size_t at = 0;
    for (std::uint32_t& value : values)
        for (unsigned b = 0; b < bits; ++b, at = at + 1 == stream_bits ? 0 : at + 1)
            value |= std::uint32_t(bytes[at / 8] >> (at % 8) & 1) << b;
    return values;
}

}  // namespace mervalo::fuzz
