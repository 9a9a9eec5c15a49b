// PNG decoding through libpng, and encoding in bands of rows that deflate on their own, from and to
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bands.h"
#include "image.h"

namespace mervalo::tool {

struct png_limits {
    std::uint64_t max_pixels = default_max_pixels;
};

struct png_size {
    std::uint32_t width = 0, height = 0;
};

// The size a PNG's header states, without decoding anything; none when `bytes` do not start with a
// PNG signature and header.
std::optional<png_size> stated_size(std::span<const std::uint8_t> bytes);

// Decodes any PNG held in memory (palette, grey, grey+alpha, RGB, RGBA, 1- to 16-bit, interlaced) to
// 8-bit RGBA. `has_alpha` is set when the file carries an alpha channel or a transparent colour.
// Rejects images over `limits.max_pixels` before allocating them, truncated or corrupt files, image
// data that inflates to more than the header's size or whose checksum does not match. On failure
// returns false and sets `error` to one line; nothing is thrown and no jump escapes.
bool decode_png(std::span<const std::uint8_t> bytes, const png_limits& limits, image& out,
                std::string& error);

// How hard the encoder deflates: the tool's --compression fast|default|small.
enum class png_compression { fast, standard, small };

// How an image is stored: 8-bit RGB, 8-bit RGBA, or indices into a palette at its bit depth, with a
// tRNS chunk for its entries with an alpha.
struct png_layout {
    std::uint32_t width = 0, height = 0;
    // The pixels' alpha counts: stored as RGBA rather than RGB when not a palette; a palette image
    // without it matches every pixel as opaque.
    bool has_alpha = false;
    indexed_palette palette = {};  // entries: stored as indices into them
};

// The layout the whole image is stored in: its palette when every pixel is an entry of it (the first
// entry of its colour and alpha; a fully transparent pixel of no entry's colour takes the first fully
// transparent entry; without has_alpha a pixel is taken as opaque) and the palette fits its bit depth,
// else RGBA when it has alpha, else RGB.
png_layout layout_of(const image& picture);

// The palette index of every pixel of `picture` as layout_of matches them, into `indices`
// (picture.pixels.size() of them); false when its layout is not its palette.
bool palette_indices(const image& picture, std::uint8_t* indices);

// The stored bytes of a band of rows, deflated on its own.
struct png_piece {
    std::vector<std::uint8_t> bytes;  // whole IDAT chunks, to follow the previous band's
    std::uint32_t checksum = 1;       // Adler-32 of the band's filtered bytes
    std::uint64_t length = 0;         // how many filtered bytes it holds
};

// Encodes a PNG in bands of rows: each band is filtered and deflated independently of the others, on
// any thread, and the pieces joined in row order make one zlib stream. The bytes depend only on the
// layout, the level and where the bands start, never on the threads or the order of the calls.
class png_band_encoder {
public:
    png_band_encoder(const png_layout& layout, png_compression level);
    ~png_band_encoder();
    png_band_encoder(const png_band_encoder&) = delete;
    png_band_encoder& operator=(const png_band_encoder&) = delete;

    // The signature, IHDR, and PLTE and tRNS for a palette.
    std::vector<std::uint8_t> head() const;
    // Encodes image rows first .. first + count - 1 (at least one, within the image), of words
    // 0xAARRGGBB `pitch` words apart, into `piece`: a raw deflate stream flushed to a byte boundary,
    // which the band holding row 0 begins with the zlib header and the band holding the last row ends
    // with the final block. Its first row refers to no row above. Safe to call from several threads at once. False when the layout is a
    // palette and some pixel is not one of its entries. Throws std::bad_alloc when memory runs out.
    bool encode(std::uint32_t first, std::uint32_t count, const std::uint32_t* rows, std::size_t pitch,
                png_piece& piece) const;
    // The checksum of the filtered bytes so far, `checksum`, joined with the next piece's; pieces in
    // row order, from 1 before the first.
    static std::uint32_t joined(std::uint32_t checksum, const png_piece& next);
    // The IDAT holding the zlib stream's checksum of every piece joined, then IEND.
    std::vector<std::uint8_t> tail(std::uint32_t checksum) const;

private:
    struct state;
    std::unique_ptr<const state> state_;
};

// The rows of each band encode_png splits a `layout` image into: about 2 MiB of stored rows, by the
// row size alone, which keeps the output within 1% of deflating the image as one stream.
std::uint32_t png_band_rows(const png_layout& layout);

// Encodes the image in its layout_of, in bands of png_band_rows on the runner's workers.
bool encode_png(const image& picture, std::vector<std::uint8_t>& bytes, std::string& error,
                png_compression level = png_compression::standard, band_runner& bands = inline_bands());

// Appends `value` as four bytes, most significant first, as PNG stores numbers.
void append_big_endian_u32(std::vector<std::uint8_t>& out, std::uint32_t value);

// Appends a chunk: its length, type and data, and the CRC-32 of type and data.
void append_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::uint8_t* data, std::size_t size);

}  // namespace mervalo::tool
