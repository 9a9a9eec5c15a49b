// `mervalo pipe`: raw video frames from standard input through one filter.
//
// A frame is width x height pixels of four bytes each, B, G, R, X, rows top to
// bottom without padding (ffmpeg's bgr0 and bgra). The fourth byte is
// ignored: it is cleared before filtering, so that two pixels of the same
// colour compare equal whatever it holds, and every output pixel gets 255
// there, which reads as opaque bgra and is ignored as bgr0.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "plugin.h"

namespace mervalo::tool {

// Renders frames of one size with one filter, reusing its buffers. The frame
// gets the margin the filter reads from its own edge pixels, and is extended
// by them to the filter's minimum size (the result cropped back).
class frame_upscaler {
public:
    // The caller checks that the sizes fit (`frame_fits`).
    frame_upscaler(const plugin& filters, const filter_info& filter, frame_size size);

    std::size_t input_bytes() const { return std::size_t{4} * size_.width * size_.height; }
    std::size_t output_bytes() const { return input_bytes() * filter_.scale * filter_.scale; }

    // Reads input_bytes() from `frame` and writes output_bytes() to `out`.
    void upscale(const std::uint8_t* frame, std::uint8_t* out);

private:
    void fill_source(const std::uint8_t* frame);

    const plugin& filters_;
    filter_info filter_;
    frame_size size_;
    std::uint32_t rendered_width_, rendered_height_;  // the frame extended to the filter's minimum
    std::uint32_t padded_width_, padded_height_;      // and with the margin around it
    std::vector<std::uint32_t> source_, rendered_;
};

// False with `error` when a frame of `size` exceeds `max_pixels`, or its
// upscaled rows or height would not fit the plug-in's 32-bit pitches and sizes.
bool frame_fits(const filter_info& filter, frame_size size, std::uint64_t max_pixels, std::string& error);

// Copies frames from `input` to `output` through `upscaler` until the input
// ends. Returns the exit code: 0, 4 when the input ends inside a frame or
// cannot be read, 5 when the output cannot be written; `error` tells why.
int pipe_frames(frame_upscaler& upscaler, int input, int output, std::string& error);

int run_pipe(const plugin& filters, std::span<const std::string> args);

}  // namespace mervalo::tool
