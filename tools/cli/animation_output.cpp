/*
 * Settles what format an output has and what it is called, estimates the memory an animation
 * holds, and renders its frames one after another. Both render_animation overloads go through one
 * template, in which the constness of the source decides whether its pixels are given up on the
 * way.
 */
#include "animation_output.h"

#include <type_traits>

#include "upscale.h"

namespace mervalo::tool {

bool output_format_of(const std::string& path, std::optional<image_format> chosen, image_format& format,
                      std::string& error) {
    // An explicit choice wins over the extension: "out.gif" with webp chosen is written as webp.
    if (chosen) {
        format = *chosen;
        return true;
    }
    const std::optional<image_format> by_extension = path == "-" ? image_format::png : format_of_path(path);
    if (by_extension) {
        format = *by_extension;
        return true;
    }
    error = "cannot write " + path + ": the tool writes " + std::string(written_formats()) +
            " (by the output's extension, or --format)";
    return false;
}

std::string with_format_extension(const std::string& file_name, image_format format) {
    const std::size_t dot = file_name.find_last_of('.');
    // A leading dot starts a name, not an extension: ".walk" becomes ".walk.png". Only the last
    // extension goes, so "a.b.gif" becomes "a.b.png".
    const std::string stem = dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
    return stem + "." + std::string(format_name(format));
}

std::uint64_t animation_held_bytes(const request& work, const animation_size& size, std::uint64_t file_bytes) {
    // Besides its pixels, each frame's bookkeeping in the decoders and here; besides the file, the
    // readers' index of its chunks and frames.
    constexpr std::uint64_t frame_bookkeeping = 512;
    const std::uint64_t canvas = 4 * std::uint64_t{size.width} * size.height;
    const std::uint64_t result = canvas * work.scale() * work.scale();
    // A 10 by 10 frame at scale 2 has a canvas of 400 bytes and a result of 1600, counted twice
    // for the encoded output: 400 + 3200 + 512 = 4112 bytes a frame.
    return 2 * file_bytes + size.frames * (canvas + 2 * result + frame_bookkeeping);
}

namespace {

// Every frame of `source` rendered; a source that is not const has each frame's pixels released
// once rendered.
template <class Source>
animation render_frames(const plugin& filters, const request& work, Source& source, band_runner& bands) {
    animation result{0, 0, {}, source.plays, source.animated};
    result.frames.reserve(source.frames.size());
    for (auto& frame : source.frames) {
        result.frames.push_back({render_whole(filters, work, frame.picture, bands), frame.delay_ms});
        // Swapping with an empty vector gives the memory back, where clear() would keep the
        // capacity. The source cannot be rendered again afterwards.
        if constexpr (!std::is_const_v<Source>) std::vector<std::uint32_t>().swap(frame.picture.pixels);
    }
    // The size comes from the first rendered frame, so `source` must hold at least one.
    result.width = result.frames.front().picture.width;
    result.height = result.frames.front().picture.height;
    return result;
}

}  // namespace

animation render_animation(const plugin& filters, const request& work, animation& source, band_runner& bands) {
    return render_frames(filters, work, source, bands);
}

animation render_animation(const plugin& filters, const request& work, const animation& source, band_runner& bands) {
    return render_frames(filters, work, source, bands);
}

}  // namespace mervalo::tool
