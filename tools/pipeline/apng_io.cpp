// APNG at the chunk layer: each frame's data is decoded as a PNG of its own (the file's header at the
// frame's size, its palette, the frame's data as image data) by the PNG decoder, and encoded by the
// band encoder, its image data chunks renamed frame data chunks after the first frame.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "animation_codecs.h"

namespace mervalo::tool {
namespace {

constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t header_length = 13, animation_control_length = 8, frame_control_length = 26;
// The longest delay a frame control states: 65535 seconds.
constexpr std::uint64_t max_delay_ms = 65535000;

std::uint32_t big_endian_u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t big_endian_u16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

void append_big_endian_u16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

struct png_chunk {
    std::string_view type;
    std::span<const std::uint8_t> data;
};

// The chunk at `at`, and `at` moved past it; false with `error` at a truncated chunk or a CRC that
// does not match.
bool next_chunk(std::span<const std::uint8_t> bytes, std::size_t& at, png_chunk& chunk, std::string& error) {
    if (bytes.size() - at < 12 || big_endian_u32(&bytes[at]) > bytes.size() - at - 12) {
        error = "corrupt APNG: file is truncated";
        return false;
    }
    const std::size_t length = big_endian_u32(&bytes[at]);
    chunk = {{reinterpret_cast<const char*>(&bytes[at + 4]), 4}, bytes.subspan(at + 8, length)};
    const auto crc = ::crc32(0, &bytes[at + 4], static_cast<uInt>(length + 4));
    if (big_endian_u32(&bytes[at + 8 + length]) != static_cast<std::uint32_t>(crc)) {
        const bool named = std::all_of(chunk.type.begin(), chunk.type.end(),
                                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
        error = "corrupt APNG: CRC mismatch in " + (named ? "a " + std::string(chunk.type) + " chunk" : "a chunk");
        return false;
    }
    at += 12 + length;
    return true;
}

struct apng_frame {
    std::uint32_t width, height, x, y, delay_ms;
    frame_disposal disposal;
    bool blend_over;
    std::vector<std::span<const std::uint8_t>> data;  // its image data, in order
};

struct apng_file {
    std::span<const std::uint8_t> header;              // IHDR's data
    std::vector<png_chunk> palette;                    // PLTE and tRNS, which every frame shares
    std::uint32_t width = 0, height = 0, stated_frames = 0, plays = 0;
    std::vector<apng_frame> frames;
};

// Reads a frame control chunk's fields; false with `error` when they are out of range.
bool read_frame_control(std::span<const std::uint8_t> data, const apng_file& file, apng_frame& frame,
                        std::string& error) {
    const std::uint8_t* p = data.data() + 4;
    frame.width = big_endian_u32(p);
    frame.height = big_endian_u32(p + 4);
    frame.x = big_endian_u32(p + 8);
    frame.y = big_endian_u32(p + 12);
    const std::uint64_t numerator = big_endian_u16(p + 16), denominator = big_endian_u16(p + 18);
    // A denominator of 0 stands for hundredths of a second.
    const std::uint64_t per_second = denominator == 0 ? 100 : denominator;
    frame.delay_ms = static_cast<std::uint32_t>((numerator * 1000 + per_second / 2) / per_second);
    const std::uint8_t dispose = p[20], blend = p[21];
    const std::string outside = outside_canvas(file.frames.size() + 1, frame.x, frame.y, frame.width, frame.height,
                                               file.width, file.height);
    if (!outside.empty()) error = "corrupt APNG: " + outside;
    else if (dispose > 2 || blend > 1) error = "corrupt APNG: unknown dispose or blend operation";
    if (!error.empty()) return false;
    // A first frame that restores the canvas before it restores the empty canvas.
    frame.disposal = dispose == 0                              ? frame_disposal::none
                     : dispose == 1 || file.frames.empty()     ? frame_disposal::background
                                                               : frame_disposal::previous;
    frame.blend_over = blend == 1;
    return true;
}

// The file's frames and what they share; false with `error` when its structure is broken.
bool read_apng(std::span<const std::uint8_t> bytes, apng_file& file, std::string& error) {
    std::size_t at = sizeof png_signature;
    png_chunk chunk;
    if (!next_chunk(bytes, at, chunk, error)) return false;
    const auto fail = [&](const std::string& why) {
        error = "corrupt APNG: " + why;
        return false;
    };
    if (chunk.type != "IHDR" || chunk.data.size() != header_length) return fail("no header");
    file.header = chunk.data;
    file.width = big_endian_u32(file.header.data());
    file.height = big_endian_u32(file.header.data() + 4);
    if (file.width == 0 || file.height == 0) return fail("the canvas has no pixels");
    std::uint32_t sequence = 0;
    bool seen_image_data = false, seen_control = false, frame_takes_image_data = false;
    for (;;) {
        if (!next_chunk(bytes, at, chunk, error)) return false;
        if (chunk.type == "IEND") break;
        const bool numbered = chunk.type == "fcTL" || chunk.type == "fdAT";
        if (numbered && (chunk.data.size() < 4 || big_endian_u32(chunk.data.data()) != sequence++))
            return fail("frame chunks out of sequence");
        if (chunk.type == "acTL") {
            if (seen_control || seen_image_data || chunk.data.size() != animation_control_length)
                return fail("a misplaced or malformed animation control chunk");
            seen_control = true;
            file.stated_frames = big_endian_u32(chunk.data.data());
            file.plays = big_endian_u32(chunk.data.data() + 4);
        } else if ((chunk.type == "PLTE" || chunk.type == "tRNS") && !seen_image_data) {
            file.palette.push_back(chunk);
        } else if (chunk.type == "fcTL") {
            if (chunk.data.size() != frame_control_length) return fail("a malformed frame control chunk");
            apng_frame frame{};
            if (!read_frame_control(chunk.data, file, frame, error)) return false;
            // A frame before the image data is the image itself, and its data is the image data.
            frame_takes_image_data = !seen_image_data;
            if (frame_takes_image_data && (frame.x != 0 || frame.y != 0 || frame.width != file.width ||
                                           frame.height != file.height))
                return fail("the first frame is not the whole image");
            file.frames.push_back(std::move(frame));
        } else if (chunk.type == "IDAT") {
            seen_image_data = true;
            if (frame_takes_image_data) file.frames.back().data.push_back(chunk.data);
        } else if (chunk.type == "fdAT") {
            if (file.frames.empty() || frame_takes_image_data) return fail("frame data without its frame control");
            file.frames.back().data.push_back(chunk.data.subspan(4));
        }
    }
    if (!seen_image_data) return fail("no image data");
    if (file.frames.empty()) return fail("no frame in it");
    if (file.frames.size() != file.stated_frames)
        return fail("the file states " + std::to_string(file.stated_frames) + " frames and holds " +
                    std::to_string(file.frames.size()));
    for (std::size_t i = 0; i < file.frames.size(); ++i)
        if (file.frames[i].data.empty()) return fail("frame " + std::to_string(i + 1) + " has no image data");
    return true;
}

// A frame as a PNG file of its own: the file's header at the frame's size, the shared palette
// chunks, and the frame's data as its image data.
std::vector<std::uint8_t> frame_as_png(const apng_file& file, const apng_frame& frame) {
    std::vector<std::uint8_t> png(std::begin(png_signature), std::end(png_signature));
    std::vector<std::uint8_t> header;
    append_big_endian_u32(header, frame.width);
    append_big_endian_u32(header, frame.height);
    header.insert(header.end(), file.header.begin() + 8, file.header.end());
    append_png_chunk(png, "IHDR", header.data(), header.size());
    for (const png_chunk& chunk : file.palette) append_png_chunk(png, chunk.type, chunk.data.data(), chunk.data.size());
    for (const std::span<const std::uint8_t> data : frame.data) append_png_chunk(png, "IDAT", data.data(), data.size());
    append_png_chunk(png, "IEND", nullptr, 0);
    return png;
}

// The numerator and denominator that state `delay_ms` most finely within 16 bits each.
std::pair<std::uint32_t, std::uint32_t> delay_fraction(std::uint32_t delay_ms) {
    const std::uint64_t delay = std::min<std::uint64_t>(delay_ms, max_delay_ms);
    for (const std::uint32_t per_second : {1000u, 100u, 10u, 1u}) {
        const std::uint64_t numerator = (delay * per_second + 500) / 1000;
        if (numerator <= 0xFFFF) return {static_cast<std::uint32_t>(numerator), per_second};
    }
    return {0xFFFF, 1};
}

// The frame control of a frame that covers the canvas and replaces it, and stays when the next one
// comes.
std::vector<std::uint8_t> frame_control(std::uint32_t sequence, const animation& frames, std::uint32_t delay_ms) {
    std::vector<std::uint8_t> data;
    for (const std::uint32_t value : {sequence, frames.width, frames.height, 0u, 0u}) append_big_endian_u32(data, value);
    const auto [numerator, denominator] = delay_fraction(delay_ms);
    append_big_endian_u16(data, numerator);
    append_big_endian_u16(data, denominator);
    data.push_back(0);  // dispose: none
    data.push_back(0);  // blend: source
    return data;
}

// A frame's image data as the band encoder makes it: IDAT chunks.
std::vector<std::uint8_t> encoded_image_data(const png_band_encoder& encoder, const png_layout& layout,
                                             const image& frame) {
    const std::uint32_t rows = png_band_rows(layout);
    std::vector<std::uint8_t> out;
    std::uint32_t checksum = 1;
    for (std::uint32_t first = 0; first < layout.height; first += rows) {
        png_piece piece;
        encoder.encode(first, std::min(rows, layout.height - first), frame.pixels.data() + std::size_t{first} * layout.width,
                       layout.width, piece);
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
        checksum = png_band_encoder::joined(checksum, piece);
    }
    const std::vector<std::uint8_t> tail = encoder.tail(checksum);
    // The tail is the last IDAT and IEND, which the file has once.
    out.insert(out.end(), tail.begin(), tail.end() - 12);
    return out;
}

// Appends a frame's IDAT chunks as frame data chunks, numbered from `sequence` on.
void append_as_frame_data(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> image_data,
                          std::uint32_t& sequence) {
    for (std::size_t at = 0; at < image_data.size();) {
        const std::uint32_t length = big_endian_u32(&image_data[at]);
        std::vector<std::uint8_t> data;
        append_big_endian_u32(data, sequence++);
        data.insert(data.end(), image_data.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    image_data.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        append_png_chunk(out, "fdAT", data.data(), data.size());
        at += 12 + std::size_t{length};
    }
}

// How every frame is stored: indices into a palette when at most 256 colours hold them all (those
// with an alpha first, as tRNS stores them), else RGBA or RGB.
png_layout layout_of_frames(const animation& frames) {
    png_layout layout{frames.width, frames.height, has_transparency(frames), {}};
    std::optional<std::vector<std::uint32_t>> colours = distinct_colours(frames, 256);
    if (!colours) return layout;
    const auto with_alpha = std::stable_partition(colours->begin(), colours->end(),
                                                  [](std::uint32_t colour) { return colour >> 24 != 0xFF; });
    const auto alpha_entries = static_cast<std::size_t>(with_alpha - colours->begin());
    int bit_depth = 1;
    while ((std::size_t{1} << bit_depth) < colours->size()) bit_depth *= 2;
    layout.palette = {std::move(*colours), alpha_entries, bit_depth};
    return layout;
}

}  // namespace

bool holds_animation_control(std::span<const std::uint8_t> bytes) {
    std::size_t at = sizeof png_signature;
    png_chunk chunk;
    std::string broken;
    while (next_chunk(bytes, at, chunk, broken)) {
        if (chunk.type == "acTL") return true;
        if (chunk.type == "IDAT" || chunk.type == "IEND") return false;
    }
    return false;
}

bool probe_apng(std::span<const std::uint8_t> bytes, animation_size& size, std::string& error) {
    apng_file file;
    if (!read_apng(bytes, file, error)) return false;
    size = {file.width, file.height, file.frames.size()};
    return true;
}

bool decode_apng(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels, animation& out, std::string& error) {
    apng_file file;
    if (!read_apng(bytes, file, error) ||
        !frames_within_limit(file.frames.size(), file.width, file.height, max_pixels, error))
        return false;
    out.plays = file.plays;
    frame_compositor compositor(file.width, file.height, out);
    for (std::size_t i = 0; i < file.frames.size(); ++i) {
        const apng_frame& frame = file.frames[i];
        image patch;
        if (!decode_png(frame_as_png(file, frame), png_limits{max_pixels}, patch, error)) {
            error = "APNG frame " + std::to_string(i + 1) + ": " + error;
            return false;
        }
        compositor.add({frame.x, frame.y, &patch, frame.blend_over, frame.disposal, frame.delay_ms});
    }
    return true;
}

bool encode_apng(const animation& frames, png_compression level, band_runner& bands, std::vector<std::uint8_t>& bytes,
                 std::string&) {
    const png_layout layout = layout_of_frames(frames);
    const png_band_encoder encoder(layout, level);
    std::vector<std::vector<std::uint8_t>> image_data(frames.frames.size());
    std::atomic<bool> out_of_memory = false;
    bands.run(static_cast<std::uint32_t>(image_data.size()), [&](std::uint32_t i, std::uint32_t) {
        try {
            image_data[i] = encoded_image_data(encoder, layout, frames.frames[i].picture);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
    });
    if (out_of_memory) throw std::bad_alloc();
    const std::vector<std::uint8_t> head = encoder.head();
    // The signature and the header, then the animation control.
    constexpr std::size_t header_end = sizeof png_signature + 12 + header_length;
    std::vector<std::uint8_t> out(head.begin(), head.begin() + header_end);
    std::vector<std::uint8_t> control;
    append_big_endian_u32(control, static_cast<std::uint32_t>(frames.frames.size()));
    append_big_endian_u32(control, frames.plays);
    append_png_chunk(out, "acTL", control.data(), control.size());
    out.insert(out.end(), head.begin() + header_end, head.end());
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < image_data.size(); ++i) {
        const std::vector<std::uint8_t> control_data = frame_control(sequence++, frames, frames.frames[i].delay_ms);
        append_png_chunk(out, "fcTL", control_data.data(), control_data.size());
        if (i == 0) out.insert(out.end(), image_data[i].begin(), image_data[i].end());
        else append_as_frame_data(out, image_data[i], sequence);
        std::vector<std::uint8_t>().swap(image_data[i]);
    }
    append_png_chunk(out, "IEND", nullptr, 0);
    bytes = std::move(out);
    return true;
}

}  // namespace mervalo::tool
