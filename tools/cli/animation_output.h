// What `scale` does for animations and for outputs other than a still PNG: the output's format, the
// memory its frames hold, and every frame rendered through the chain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "animation.h"
#include "bands.h"
#include "plugin.h"
#include "request.h"

namespace mervalo::tool {

// The format of an output: `chosen` (--format) if given, else by the path's extension (png for "-"
// and for a path without one). False with a usage `error` for an extension of no format the tool
// writes.
bool output_format_of(const std::string& path, std::optional<image_format> chosen, image_format& format,
                      std::string& error);

// `file_name` with its extension replaced by the format's: "walk.gif" as webp is "walk.webp".
std::string with_format_extension(const std::string& file_name, image_format format);

// The bytes an animation of `size` holds under `work` besides a frame's render (needed_bytes): the
// file of `file_bytes` and the readers' index of it, its decoded frames, their results, and the
// encoded output at most that size.
std::uint64_t animation_held_bytes(const request& work, const animation_size& size, std::uint64_t file_bytes);

// Every frame of `source` rendered under `work` (which has passed check() for its size), each frame's
// pixels released once rendered. Throws std::bad_alloc when memory runs out.
animation render_animation(const plugin& filters, const request& work, animation& source, band_runner& bands);
// As render_animation, keeping the source's frames (for results made from one source at once).
animation render_animation(const plugin& filters, const request& work, const animation& source, band_runner& bands);

}  // namespace mervalo::tool
