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
#include "bands.h"
#include "plugin.h"

namespace mervalo::tool {

// Renders frames of one size with one filter in bands, on `workers` threads. A frame is read
// straight into a source buffer that has room around it for the margin the filter reads and for the
// extension to the filter's minimum size; only that border is filled afterwards, from the frame's
// own edge pixels. When the frame needs no extension the filter renders straight into the output.
// Setting every output pixel's fourth byte (`finish`) is done while the pixels are in cache: by each
// band's thread right after the band's render when several threads render, else by the caller just
// before it writes them (pipe_frames: its writer thread, which waits for the render anyway).
class frame_upscaler {
public:
    // The caller checks that the sizes fit (`frame_fits`).
    frame_upscaler(const plugin& filters, const filter_info& filter, frame_size size, std::uint32_t workers);

    std::uint32_t workers() const { return workers_; }
    std::size_t input_bytes() const { return std::size_t{4} * size_.width * size_.height; }
    std::size_t output_bytes() const { return input_bytes() * filter_.scale * filter_.scale; }
    std::size_t output_rows() const { return std::size_t{size_.height} * filter_.scale; }

    // Buffers for one frame in and one frame out (the output's first output_bytes() are the frame).
    std::vector<std::uint32_t> source_buffer() const;
    std::vector<std::uint32_t> output_buffer() const;

    // Reads the next frame from `input` into `source` and fills its border; returns how many bytes
    // came (less than input_bytes() when the input ends first), or -1 with errno on a read error.
    // Once `cancel` (a descriptor, or -1) is readable the read ends as if the input did.
    std::ptrdiff_t read(int input, std::vector<std::uint32_t>& source, int cancel) const;

    // A frame that `read` filled is rendered into `out` band by band, each band once, any number of
    // them at once on different workers (0 .. workers() - 1).
    std::uint32_t bands() const { return plan_.count(); }
    void render_band(const std::vector<std::uint32_t>& source, std::vector<std::uint32_t>& out, std::uint32_t band,
                     std::uint32_t worker);
    // Whether render_band finishes its rows itself; else the caller finishes every row with `finish`.
    bool finishes_in_bands() const { return finishes_in_bands_; }
    // Output rows first_row .. end_row - 1 of a rendered frame made raw frame bytes.
    void finish(std::vector<std::uint32_t>& out, std::size_t first_row, std::size_t end_row) const;

private:
    void fill_border(std::vector<std::uint32_t>& source) const;

    const plugin& filters_;
    filter_info filter_;
    frame_size size_;
    std::uint32_t workers_;
    std::uint32_t rendered_width_, rendered_height_;  // the frame extended to the filter's minimum
    std::uint32_t padded_width_, padded_height_;      // and with the margin around it
    // An extended frame is rendered after the frame's words in the output buffer and cropped from there.
    bool extended_frame_, finishes_in_bands_;
    band_plan plan_;
};

// False with `error` when a frame of `size` exceeds `max_pixels`, or its
// upscaled rows or height would not fit the plug-in's 32-bit pitches and sizes.
bool frame_fits(const filter_info& filter, frame_size size, std::uint64_t max_pixels, std::string& error);

// Copies frames from `input` to `output` through `upscaler` until the input
// ends, in order: a reader thread reads frames ahead, the upscaler's workers
// (this thread and more) render their bands, a frame's next to the last
// one's, and a writer thread writes the frames in turn. Returns the exit
// code: 0, 4 when the input ends inside a frame or cannot be read, 5 when
// the output cannot be written; `error` tells why.
int pipe_frames(frame_upscaler& upscaler, int input, int output, std::string& error);

int run_pipe(const plugin& filters, std::span<const std::string> args);

}  // namespace mervalo::tool
