// Animations as the tool holds them: every frame composited into a whole canvas by its disposal and
// blend rules, with its delay and the loop count; read from GIF, WebP and APNG (and a still image as
// one frame), written to APNG, GIF and WebP. The decoders refuse what they cannot take with one
// line, never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bands.h"
#include "image.h"
#include "png_io.h"

namespace mervalo::tool {

struct animation_frame {
    image picture;              // the whole canvas as it is shown
    std::uint32_t delay_ms = 0;
};

struct animation {
    std::uint32_t width = 0, height = 0;
    std::vector<animation_frame> frames;
    std::uint32_t plays = 0;  // how many times it plays; 0: for ever
    bool animated = true;     // false: a still image, written as one where the format has both kinds
};

// What a file holds, by its first bytes (and for PNG, an animation control chunk before its data).
enum class file_kind { png, apng, gif, webp, unknown };
file_kind kind_of(std::span<const std::uint8_t> bytes);

// The formats the tool writes, and their names and file extensions ("png", "apng", "gif", "webp").
enum class image_format { png, apng, gif, webp };
std::string_view format_name(image_format format);
std::optional<image_format> format_named(std::string_view name);  // in any case
// The format a path's extension names (in any case); png for a path without one. None for an
// extension of no format the tool writes.
std::optional<image_format> format_of_path(std::string_view path);
// "png, apng, gif or webp", for messages.
std::string_view written_formats();

// A file's canvas and its number of frames, read without decoding any pixels.
struct animation_size {
    std::uint32_t width = 0, height = 0;
    std::uint64_t frames = 0;
};

// The size of a GIF, WebP or PNG (still or animated) file; false with a one-line `error` when the
// file is not one of them or its structure is broken.
bool probe_animation(std::span<const std::uint8_t> bytes, animation_size& size, std::string& error);

// False with `error` when `frames` canvases of `width` x `height` exceed `max_pixels` together.
bool frames_within_limit(std::uint64_t frames, std::uint32_t width, std::uint32_t height, std::uint64_t max_pixels,
                         std::string& error);

// Decodes a GIF, WebP or PNG (a still image as one frame, `animated` false) into composited frames.
// Refuses, before allocating them, frames whose pixels together exceed `max_pixels`, and refuses
// frames outside the canvas, truncated and corrupt files. False with a one-line `error`.
bool decode_animation(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels, animation& out,
                      std::string& error);

// Encodes the frames (each `width` x `height`, has_alpha set alike on all) in `format` (png: APNG
// for an animation, a plain PNG for a still image), on the runner's workers. GIF is refused, with a
// message naming the formats that hold the frames, when they have more than 256 colours (fully
// transparent pixels counting as one) or a half-transparent pixel. False with a one-line `error`.
bool encode_animation(const animation& frames, image_format format, png_compression level, band_runner& bands,
                      std::vector<std::uint8_t>& bytes, std::string& error);

// Whether any pixel of any frame is not opaque.
bool has_transparency(const animation& frames);

// The colours of every frame's pixels, each once, in the order they first appear (every fully
// transparent pixel as 0); none when there are more than `limit`.
std::optional<std::vector<std::uint32_t>> distinct_colours(const animation& frames, std::size_t limit);

// How a frame leaves its rectangle once it has been shown.
enum class frame_disposal { none, background, previous };

// A decoded frame before it is composited: its rectangle of the canvas and its rules.
struct frame_patch {
    std::uint32_t x = 0, y = 0;
    const image* picture = nullptr;  // the rectangle's pixels
    bool blend_over = false;         // false: replaces the rectangle (alpha too); true: drawn over it
    frame_disposal disposal = frame_disposal::none;
    std::uint32_t delay_ms = 0;
};

// Builds an animation's frames from patches in order: the canvas starts fully transparent, each
// patch is drawn by its blend rule, the canvas is copied out as a frame, and the patch's disposal is
// applied before the next one (background: its rectangle cleared to transparent; previous: the
// canvas as it was before the patch).
class frame_compositor {
public:
    frame_compositor(std::uint32_t width, std::uint32_t height, animation& out);
    // The patch lies within the canvas.
    void add(const frame_patch& patch);

private:
    struct rectangle {
        std::uint32_t x, y, width, height;
    };

    animation& out_;
    std::vector<std::uint32_t> canvas_, before_;
    rectangle last_ = {};                            // of the last patch, whose disposal is pending
    frame_disposal last_disposal_ = frame_disposal::none;
};

}  // namespace mervalo::tool
