// PNG encoding in bands: each band of rows is filtered and deflated on its own (zlib, raw deflate,
// flushed to a byte boundary), so that bands encode on any thread and their pieces join into one
// zlib stream; the chunks around them are written here with zlib's CRC-32 and Adler-32.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "png_io.h"

namespace mervalo::tool {
namespace {

constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t colour_type_palette = 3, colour_type_rgb = 2, colour_type_rgba = 6;
// The most data one IDAT chunk holds here (the format allows 2^31 - 1 bytes).
constexpr std::size_t max_chunk_data = std::size_t{1} << 30;
// encode_png's bands hold about this many stored bytes: deflate starts anew in each band, and bands
// this large make its output less than 1% larger than one stream of the whole image.
constexpr std::uint64_t band_stored_bytes = std::uint64_t{2} << 20;
// Filtered rows gather in a buffer of about this size before they are deflated, so that they are
// still in cache when deflate reads them.
constexpr std::size_t filtered_buffer_bytes = std::size_t{1} << 17;

// The palette index of a pixel, from a small open-addressing table of the entries.
class palette_lookup {
public:
    palette_lookup(const indexed_palette& palette, bool has_alpha) : opaque_(!has_alpha) {
        slots_.fill(empty);
        for (std::size_t i = 0; i < palette.entries.size(); ++i) {
            const std::uint32_t entry = palette.entries[i];
            std::size_t slot = slot_of(entry);
            while (slots_[slot].index != empty.index && slots_[slot].word != entry) slot = (slot + 1) % slot_count;
            if (slots_[slot].index == empty.index) slots_[slot] = {entry, static_cast<std::int16_t>(i)};
            if (entry >> 24 == 0 && transparent_ < 0) transparent_ = static_cast<int>(i);
        }
    }

    // The index, or -1 when the pixel is no entry.
    int index_of(std::uint32_t pixel) const {
        const std::uint32_t word = opaque_ ? pixel | 0xFF000000u : pixel;
        for (std::size_t slot = slot_of(word);; slot = (slot + 1) % slot_count) {
            if (slots_[slot].word == word && slots_[slot].index != empty.index) return slots_[slot].index;
            if (slots_[slot].index == empty.index) return word >> 24 == 0 ? transparent_ : -1;
        }
    }

private:
    struct slot {
        std::uint32_t word;
        std::int16_t index;
    };
    static constexpr std::size_t slot_count = 1024;  // at most 256 entries: a quarter full
    static constexpr slot empty = {0, -1};
    static std::size_t slot_of(std::uint32_t word) { return (word * 0x9E3779B1u) >> 22; }

    std::array<slot, slot_count> slots_;
    int transparent_ = -1;
    bool opaque_;
};

// A palette of 1 to 2^depth entries at a depth the format has, which indices can be stored with.
bool storable(const indexed_palette& palette) {
    const int depth = palette.bit_depth;
    return (depth == 1 || depth == 2 || depth == 4 || depth == 8) && !palette.entries.empty() &&
           palette.entries.size() <= (std::size_t{1} << depth) && palette.alpha_entries <= palette.entries.size();
}

// The bytes of one image row as stored, without its filter byte.
std::size_t row_bytes_of(const png_layout& layout) {
    if (layout.palette.entries.empty()) return std::size_t{layout.width} * (layout.has_alpha ? 4 : 3);
    return (std::size_t{layout.width} * static_cast<std::size_t>(layout.palette.bit_depth) + 7) / 8;
}

// The bytes of one image row as stored, before filtering. False for a pixel of no palette entry.
bool store_row(const std::uint32_t* pixels, std::uint32_t width, std::size_t channels, int depth,
               const palette_lookup* palette, std::uint8_t* out) {
    if (palette == nullptr) {
        for (std::uint32_t x = 0; x < width; ++x, out += channels) {
            const std::uint32_t pixel = pixels[x];
            out[0] = static_cast<std::uint8_t>(pixel >> 16);
            out[1] = static_cast<std::uint8_t>(pixel >> 8);
            out[2] = static_cast<std::uint8_t>(pixel);
            if (channels == 4) out[3] = static_cast<std::uint8_t>(pixel >> 24);
        }
        return true;
    }
    const int per_byte = 8 / depth;
    std::uint32_t last_pixel = ~pixels[0];
    int last_index = -1;
    for (std::uint32_t x = 0; x < width; x += static_cast<std::uint32_t>(per_byte)) {
        unsigned byte = 0;
        for (int k = 0; k < per_byte; ++k) {
            int index = 0;
            if (x + static_cast<std::uint32_t>(k) < width) {
                const std::uint32_t pixel = pixels[x + static_cast<std::uint32_t>(k)];
                if (pixel != last_pixel) {
                    last_pixel = pixel;
                    last_index = palette->index_of(pixel);
                    if (last_index < 0) return false;
                }
                index = last_index;
            }
            byte = byte << depth | static_cast<unsigned>(index);
        }
        *out++ = static_cast<std::uint8_t>(byte);
    }
    return true;
}

// Scaled pixel art deflates best unfiltered: its blocks of one colour and its outlines repeat
// exactly, within a row and from row to row, and deflate finds those repeats; the filters that
// predict from neighbours (Sub, Average, Paeth, or choosing among all by the smallest sum, as
// libpng does) turn them into bytes that repeat less. A row equal to the row above is stored Up,
// all zeros, which costs less than matching it; a band's first row has no row above here.
enum filter_type : std::uint8_t { filter_none = 0, filter_up = 2 };

void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::uint8_t* out) {
    if (above != nullptr && std::memcmp(row, above, size) == 0) {
        out[0] = filter_up;
        std::memset(out + 1, 0, size);
    } else {
        out[0] = filter_none;
        std::memcpy(out + 1, row, size);
    }
}

// The second byte of the zlib header, after 0x78 (deflate, 32 KiB window): the level's class and
// the check bits that make the two bytes a multiple of 31.
std::uint8_t zlib_level_flags(int level) {
    const unsigned flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    unsigned flags = flevel << 6;
    flags += 31 - ((0x78u << 8 | flags) % 31);
    return static_cast<std::uint8_t>(flags);
}

// zlib's levels by measurement on scaled pixel art: 3 is the smallest output of the fast matcher
// (levels 1 to 3 take the same time); 6 and 9 are zlib's default and its smallest.
int zlib_level(png_compression compression) {
    switch (compression) {
        case png_compression::fast: return 3;
        case png_compression::small: return 9;
        case png_compression::standard: break;
    }
    return 6;
}

// A raw deflate stream, its output growing as needed.
class deflater {
public:
    explicit deflater(int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    }
    ~deflater() { deflateEnd(&stream_); }
    deflater(const deflater&) = delete;
    deflater& operator=(const deflater&) = delete;

    // Deflates `size` bytes (at most 4 GiB) onto the end of `out` with zlib's `flush`.
    void add(const std::uint8_t* data, std::size_t size, int flush, std::vector<std::uint8_t>& out) {
        stream_.next_in = const_cast<std::uint8_t*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        do {
            // Room for the input stored, which deflate never exceeds by much; more when it does.
            const std::size_t used = out.size(), room = std::max<std::size_t>(min_room, stream_.avail_in + stream_.avail_in / 8);
            out.resize(used + room);
            stream_.next_out = out.data() + used;
            stream_.avail_out = static_cast<uInt>(room);
            deflate(&stream_, flush);
            out.resize(used + room - stream_.avail_out);
        } while (stream_.avail_out == 0);
    }

private:
    static constexpr std::size_t min_room = std::size_t{1} << 12;
    z_stream stream_ = {};
};

}  // namespace

void append_big_endian_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::uint8_t* data, std::size_t size) {
    append_big_endian_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data, data + size);
    const auto crc = ::crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    append_big_endian_u32(out, static_cast<std::uint32_t>(crc));
}


struct png_band_encoder::state {
    png_layout layout;
    int level;
    std::optional<palette_lookup> palette;
    std::size_t channels, row_bytes;  // bytes per pixel when not a palette, stored bytes per row
};

png_layout layout_of(const image& picture) {
    png_layout layout{picture.width, picture.height, picture.has_alpha, {}};
    if (!storable(picture.palette)) return layout;
    const palette_lookup lookup(picture.palette, picture.has_alpha);
    for (const std::uint32_t pixel : picture.pixels)
        if (lookup.index_of(pixel) < 0) return layout;
    layout.palette = picture.palette;
    return layout;
}

bool palette_indices(const image& picture, std::uint8_t* indices) {
    if (!storable(picture.palette)) return false;
    const palette_lookup lookup(picture.palette, picture.has_alpha);
    for (const std::uint32_t pixel : picture.pixels) {
        const int index = lookup.index_of(pixel);
        if (index < 0) return false;
        *indices++ = static_cast<std::uint8_t>(index);
    }
    return true;
}

png_band_encoder::png_band_encoder(const png_layout& layout, png_compression level) {
    auto made = std::make_unique<state>();
    made->layout = layout;
    made->level = zlib_level(level);
    if (!layout.palette.entries.empty()) made->palette.emplace(layout.palette, layout.has_alpha);
    made->channels = layout.has_alpha ? 4 : 3;
    made->row_bytes = row_bytes_of(layout);
    state_ = std::move(made);
}

png_band_encoder::~png_band_encoder() = default;

std::vector<std::uint8_t> png_band_encoder::head() const {
    const png_layout& layout = state_->layout;
    const indexed_palette& palette = layout.palette;
    std::vector<std::uint8_t> out(std::begin(png_signature), std::end(png_signature));
    std::vector<std::uint8_t> header;
    append_big_endian_u32(header, layout.width);
    append_big_endian_u32(header, layout.height);
    const bool indexed = !palette.entries.empty();
    header.push_back(static_cast<std::uint8_t>(indexed ? palette.bit_depth : 8));
    header.push_back(indexed ? colour_type_palette : layout.has_alpha ? colour_type_rgba : colour_type_rgb);
    header.insert(header.end(), {0, 0, 0});  // deflate, adaptive filters, not interlaced
    append_png_chunk(out, "IHDR", header.data(), header.size());
    if (indexed) {
        std::vector<std::uint8_t> colours, alphas;
        for (const std::uint32_t entry : palette.entries)
            colours.insert(colours.end(), {static_cast<std::uint8_t>(entry >> 16), static_cast<std::uint8_t>(entry >> 8),
                                           static_cast<std::uint8_t>(entry)});
        for (std::size_t i = 0; i < palette.alpha_entries; ++i)
            alphas.push_back(static_cast<std::uint8_t>(palette.entries[i] >> 24));
        append_png_chunk(out, "PLTE", colours.data(), colours.size());
        if (!alphas.empty()) append_png_chunk(out, "tRNS", alphas.data(), alphas.size());
    }
    return out;
}

bool png_band_encoder::encode(std::uint32_t first, std::uint32_t count, const std::uint32_t* rows, std::size_t pitch,
                              png_piece& piece) const {
    const state& s = *state_;
    const std::size_t row_bytes = s.row_bytes, stored_row = row_bytes + 1;
    const bool last = first + count == s.layout.height;
    const int depth = s.palette ? s.layout.palette.bit_depth : 8;
    const palette_lookup* palette = s.palette ? &*s.palette : nullptr;

    std::vector<std::uint8_t> compressed;
    if (first == 0) compressed.insert(compressed.end(), {0x78, zlib_level_flags(s.level)});
    deflater stream(s.level);
    // This row and the one above as stored, and the filtered rows waiting for deflate.
    std::vector<std::uint8_t> stored(2 * row_bytes);
    const std::size_t rows_per_buffer = std::max<std::size_t>(1, filtered_buffer_bytes / stored_row);
    std::vector<std::uint8_t> filtered(std::min<std::size_t>(rows_per_buffer, count) * stored_row);
    std::uint32_t checksum = 1;
    std::size_t buffered = 0;
    for (std::uint32_t y = 0; y < count; ++y) {
        std::uint8_t* row = stored.data() + (y % 2) * row_bytes;
        const std::uint8_t* above = y > 0 ? stored.data() + ((y + 1) % 2) * row_bytes : nullptr;
        if (!store_row(rows + y * pitch, s.layout.width, s.channels, depth, palette, row)) return false;
        filter_row(row, above, row_bytes, filtered.data() + buffered);
        buffered += stored_row;
        if (buffered == filtered.size() || y + 1 == count) {
            checksum = static_cast<std::uint32_t>(::adler32(checksum, filtered.data(), static_cast<uInt>(buffered)));
            stream.add(filtered.data(), buffered, y + 1 < count ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH,
                       compressed);
            buffered = 0;
        }
    }
    piece.bytes.clear();
    for (std::size_t at = 0; at < compressed.size(); at += max_chunk_data)
        append_png_chunk(piece.bytes, "IDAT", compressed.data() + at, std::min(max_chunk_data, compressed.size() - at));
    piece.checksum = checksum;
    piece.length = std::uint64_t{count} * stored_row;
    return true;
}

std::uint32_t png_band_encoder::joined(std::uint32_t checksum, const png_piece& next) {
    return static_cast<std::uint32_t>(::adler32_combine(checksum, next.checksum, static_cast<z_off_t>(next.length)));
}

std::vector<std::uint8_t> png_band_encoder::tail(std::uint32_t checksum) const {
    std::vector<std::uint8_t> out, sum;
    append_big_endian_u32(sum, checksum);
    append_png_chunk(out, "IDAT", sum.data(), sum.size());
    append_png_chunk(out, "IEND", nullptr, 0);
    return out;
}

std::uint32_t png_band_rows(const png_layout& layout) {
    const std::uint64_t stored_row = row_bytes_of(layout) + 1;
    const std::uint64_t rows = (band_stored_bytes + stored_row - 1) / stored_row;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rows, 1, std::max<std::uint32_t>(layout.height, 1)));
}

bool encode_png(const image& picture, std::vector<std::uint8_t>& bytes, std::string& error, png_compression level,
                band_runner& bands) {
    if (picture.width == 0 || picture.height == 0 ||
        picture.pixels.size() != std::size_t{picture.width} * picture.height) {
        error = "cannot encode an image of " + std::to_string(picture.width) + "x" +
                std::to_string(picture.height) + " pixels";
        return false;
    }
    try {
        const png_layout layout = layout_of(picture);
        const png_band_encoder encoder(layout, level);
        const std::uint32_t band_rows = png_band_rows(layout);
        const std::uint32_t count = (picture.height + band_rows - 1) / band_rows;
        std::vector<png_piece> pieces(count);
        std::atomic<bool> failed = false;
        bands.run(count, [&](std::uint32_t k, std::uint32_t) {
            const std::uint32_t first = k * band_rows, rows = std::min(band_rows, picture.height - first);
            try {
                encoder.encode(first, rows, picture.pixels.data() + std::size_t{first} * picture.width, picture.width,
                               pieces[k]);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        });
        if (failed) throw std::bad_alloc();
        std::vector<std::uint8_t> out = encoder.head();
        std::uint32_t checksum = 1;
        for (png_piece& piece : pieces) {
            out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
            checksum = png_band_encoder::joined(checksum, piece);
            piece = {};
        }
        const std::vector<std::uint8_t> end = encoder.tail(checksum);
        out.insert(out.end(), end.begin(), end.end());
        bytes = std::move(out);
        return true;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

}  // namespace mervalo::tool
