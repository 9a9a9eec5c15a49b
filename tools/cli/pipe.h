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

#include <sys/uio.h>

#include "arguments.h"
#include "bands.h"
#include "plugin.h"

namespace mervalo::tool {

// Renders frames of one size with one filter in pieces of rows, any number of them at once on
// different workers. One worker on a frame of at least the filter's minimum size renders the whole
// frame straight into the output: the frame is read into a source buffer with room around it for the
// margin the filter reads, made ready there as it comes, and the caller sets every output pixel's
// fourth byte (`finish`) just before it writes the pixels (pipe_frames: its writer thread, which waits
// for the render anyway). Otherwise the reader only reads the raw frame, and each piece takes its own
// rows and the margin around them into scratch of its worker (or its worker reads them there itself,
// from a pipe that they were moved into), renders them there and copies the result
// into the output with the fourth byte set while it is still in cache; the copy bypasses the caches,
// as the output is written out before anything reads it.
class frame_upscaler {
public:
    // The caller checks that the sizes fit (`frame_fits`).
    frame_upscaler(const plugin& filters, const filter_info& filter, frame_size size, std::uint32_t workers);

    // At most one per piece of a frame.
    std::uint32_t workers() const { return workers_; }
    std::size_t input_bytes() const { return std::size_t{4} * size_.width * size_.height; }
    std::size_t output_bytes() const { return input_bytes() * filter_.scale * filter_.scale; }
    std::size_t output_rows() const { return std::size_t{size_.height} * filter_.scale; }
    std::uint32_t height() const { return size_.height; }

    // Buffers for one frame in and one frame out.
    std::vector<std::uint32_t> source_buffer() const;
    std::vector<std::uint32_t> output_buffer() const { return std::vector<std::uint32_t>(output_bytes() / 4); }

    // Reads rows first_row .. end_row - 1 of the next frame from `input` into `source`, the frame's rows
    // in turn; returns how many bytes came (fewer when the input ends first), or -1 with errno on a read
    // error. Once `cancel` (a descriptor, or -1) is readable the read ends as if the input did.
    std::ptrdiff_t read(int input, std::vector<std::uint32_t>& source, std::uint32_t first_row, std::uint32_t end_row,
                        int cancel) const;
    // The rows a read takes at once, and the rows of the frame that `piece` reads (its own, the rows
    // rendered around them and the margin, within the frame).
    std::uint32_t rows_per_read() const;
    row_span rows_read_by(std::uint32_t piece) const;

    // A frame that `read` fills is rendered into `out` piece by piece, each piece once, any number of
    // them at once on different workers (0 .. workers() - 1).
    std::uint32_t pieces() const { return pieces_; }
    // Takes the rows that `piece` reads out of `source` into the scratch of `worker`, the rows beyond
    // the frame repeating its edge rows, and the fourth byte cleared: `source` may take other rows then.
    void take_piece(const std::vector<std::uint32_t>& source, std::uint32_t piece, std::uint32_t worker);
    // As take_piece, but reads the rows that `piece` reads, in turn, from `input` straight into the
    // scratch; false when they did not all come (the input ended, failed or `cancel` became readable).
    bool receive_piece(int input, std::uint32_t piece, std::uint32_t worker, int cancel);
    // Whether no row of the frame is read by more than two pieces, the pieces after each other.
    bool rows_read_by_two_pieces_at_most() const;
    // Renders a piece taken on `worker` into `out` (a frame rendered whole straight from `source`).
    void render_piece(const std::vector<std::uint32_t>& source, std::vector<std::uint32_t>& out, std::uint32_t piece,
                      std::uint32_t worker);
    // Whether render_piece finishes its rows itself; else the caller finishes every row with `finish`.
    bool finishes_in_pieces() const { return !whole_frame_; }
    // Output rows first_row .. end_row - 1 of a frame rendered whole made raw frame bytes.
    void finish(std::vector<std::uint32_t>& out, std::size_t first_row, std::size_t end_row) const;

private:
    // A worker's room for one piece: its source rows with their margin, and their render.
    struct piece_scratch {
        std::vector<std::uint32_t> source, rendered;
        std::vector<iovec> rows;  // a read into each source row within the frame
    };
    // Rows of the frame extended beyond its edges, first .. end - 1.
    struct scratch_span {
        std::int64_t first, end;
    };

    // The first row of `piece` in the frame extended to the filter's minimum, which the pieces share
    // evenly; first_row(pieces()) is its height.
    std::uint32_t first_row(std::uint32_t piece) const {
        return static_cast<std::uint32_t>(std::uint64_t{rendered_height_} * piece / pieces_);
    }
    // The rows that the scratch of `piece` holds: those it renders and the margin around them.
    scratch_span scratch_rows(std::uint32_t piece) const;
    void fill_edges(std::uint32_t* rows, std::int64_t first, std::int64_t end) const;

    const plugin& filters_;
    filter_info filter_;
    frame_size size_;
    std::uint32_t rendered_width_, rendered_height_;  // the frame extended to the filter's minimum
    std::uint32_t padded_width_;                      // and with the margin on either side
    std::uint32_t workers_, pieces_;
    bool whole_frame_;
    std::vector<piece_scratch> scratch_;  // one per worker
};

// False with `error` when a frame of `size` exceeds `max_pixels`, or its
// upscaled rows or height would not fit the plug-in's 32-bit pitches and sizes.
bool frame_fits(const filter_info& filter, frame_size size, std::uint64_t max_pixels, std::string& error);

// Copies frames from `input` to `output` through `upscaler` until the input
// ends, in order: a reader thread reads frames ahead (from a pipe, with
// several workers, it moves each piece's rows into a pipe of the piece's
// instead, which the worker that takes the piece reads), the upscaler's
// workers (this thread and more) render their pieces, a frame's next to the
// last one's, and a writer thread writes the frames in turn. Returns the exit
// code: 0, 4 when the input ends inside a frame or cannot be read, 5 when
// the output cannot be written; `error` tells why.
int pipe_frames(frame_upscaler& upscaler, int input, int output, std::string& error);

int run_pipe(const plugin& filters, std::span<const std::string> args);

}  // namespace mervalo::tool
