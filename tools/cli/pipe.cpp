#include "pipe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include "band_threads.h"
#include "bands.h"
#include "commands.h"
#include "output_file.h"

namespace mervalo::tool {
namespace {

constexpr option_spec pipe_option_table[] = {
    {"filter", 'f', "FILTER", "one filter by name or id, as `mervalo list` shows them"},
    {"size", 's', "WxH", "frame size in pixels"},
    {"max-pixels", 0, "N", "refuse larger frames (default " MERVALO_DEFAULT_MAX_PIXELS ")"},
    {"jobs", 'j', "N", "threads that render each frame, in bands (default: the number of cores)"},
};

constexpr command_spec pipe_command = {
    "pipe",
    "mervalo pipe -f FILTER --size WxH [--max-pixels N] [-j N]\n",
    "Reads raw frames of W x H pixels from standard input until it ends and\n"
    "writes each upscaled by FILTER to standard output. A pixel is four bytes,\n"
    "B, G, R, X (ffmpeg's bgr0 or bgra); the fourth byte is ignored on input and\n"
    "255 on output. The margin a filter reads repeats the frame's edge pixels.\n"
    "Input that ends inside a frame is an error (exit 4).\n",
    pipe_option_table,
    "example (the source's frame rate and audio kept; W x H the decoded size):\n"
    "  ffmpeg -i in.mp4 -vf scale=320:240:flags=neighbor -f rawvideo \\\n"
    "      -pix_fmt bgr0 - |\n"
    "    mervalo pipe -f hq3x --size 320x240 |\n"
    "    ffmpeg -f rawvideo -pix_fmt bgr0 -video_size 960x720 \\\n"
    "      -framerate \"$(ffprobe -v error -select_streams v:0 \\\n"
    "        -show_entries stream=r_frame_rate -of csv=p=0 in.mp4)\" \\\n"
    "      -i - -i in.mp4 -map 0:v -map 1:a? -c:a copy -pix_fmt yuv420p out.mp4\n",
};

constexpr std::string_view command_name = pipe_command.name;

// The longest number --max-pixels takes, in digits.
constexpr std::size_t count_digits = 18;

std::string system_error(int code) {
    return std::strerror(code);
}

// A frame's pixels are the library's words in memory order on a little-endian machine: B, G, R and
// the fourth byte, which is cleared before filtering and set on output.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint32_t colour_bits = 0x00FFFFFF;
constexpr std::uint32_t opaque = 0xFF000000;

// Frames in flight between the stages: the reader of frames rendered whole may run a frame ahead of
// the worker, and the workers may render a frame while the writer writes the last one.
constexpr std::size_t source_frames = 2, output_frames = 2;

// Pipes this large (where the system allows it) take a frame in fewer, larger writes and reads.
constexpr int pipe_bytes = 1 << 20;

// Bytes a read takes at most: a quarter of the pipe, so that the writer at its other end refills it
// while the reader copies out, and the bytes read last are still in cache.
constexpr std::size_t read_bytes = pipe_bytes / 4;

// Rows a read of rows into a source with a margin takes at most (one piece of the buffers to read into
// each), so that they are made ready while in cache.
constexpr std::size_t max_rows_per_read = 64;

// Slot pipes of the ring that pieces' rows move through, per render thread: a worker's next piece
// may come into its slot while the worker reads the one before.
constexpr std::uint32_t slots_per_render_thread = 2;

// A piece renders at most about this many bytes of output into its scratch, so that the scratch of
// every worker stays in the caches for the copy to the output; a few rows more or less are no matter.
constexpr std::uint64_t piece_output_bytes = std::uint64_t{1} << 20;

// The rows of a piece at least: a piece of a filter whose edge rows stand in for missing ones renders
// a row on either side besides its own.
constexpr std::uint32_t min_piece_rows = 16;

// With several workers, each gets this many pieces of a frame at least, so that none waits for
// another's last piece (and a worker that other work slows on its core leaves part of it to the rest).
constexpr std::uint32_t pieces_per_worker = 2;

void enlarge_pipe(int descriptor) {
#if defined(F_SETPIPE_SZ)
    // Fails on anything but a pipe, and past the system's limit: the pipe keeps its size then.
    ::fcntl(descriptor, F_SETPIPE_SZ, pipe_bytes);
#else
    (void)descriptor;
#endif
}

// Waits until `input` can be read; false when `cancel` became readable first.
bool input_ready(int input, int cancel) {
    if (cancel < 0) return true;
    pollfd descriptors[2] = {{input, POLLIN, 0}, {cancel, POLLIN, 0}};
    while (::poll(descriptors, 2, -1) < 0)
        if (errno != EINTR) return true;  // the read itself reports what is wrong
    return (descriptors[1].revents & POLLIN) == 0;
}

// One read into the buffers; when nothing is there to read yet, it waits until something is, or until
// `cancel` becomes readable (then it returns 0, as at the input's end). Where the system can tell
// that a read would wait, the wait costs no call while the input keeps up.
ssize_t read_some(int input, std::span<iovec> buffers, int cancel) {
    const int count = static_cast<int>(std::min<std::size_t>(buffers.size(), IOV_MAX));
#if defined(RWF_NOWAIT)
    const ssize_t got = ::preadv2(input, buffers.data(), count, -1, RWF_NOWAIT);
    if (got >= 0 || (errno != EAGAIN && errno != EOPNOTSUPP)) return got;
#endif
    if (!input_ready(input, cancel)) return 0;
    return ::readv(input, buffers.data(), count);
}

// Reads until the buffers are full or the input ends; returns how many bytes came, or -1 with errno.
std::ptrdiff_t read_into(int input, std::span<iovec> buffers, int cancel) {
    std::size_t done = 0, next = 0;
    while (next < buffers.size()) {
        const ssize_t got = read_some(input, buffers.subspan(next), cancel);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<std::size_t>(got);
        for (std::size_t left = static_cast<std::size_t>(got); left > 0;) {
            iovec& buffer = buffers[next];
            const std::size_t taken = std::min(left, buffer.iov_len);
            buffer.iov_base = static_cast<char*>(buffer.iov_base) + taken;
            buffer.iov_len -= taken;
            left -= taken;
            if (buffer.iov_len == 0) ++next;
        }
    }
    return static_cast<std::ptrdiff_t>(done);
}

// Waits until a splice from `input` to `output` can move bytes: until `input` has some (or ends)
// and `output` has room; false when `cancel` became readable first.
bool splice_ready(int input, int output, int cancel) {
    pollfd descriptors[3] = {{input, POLLIN, 0}, {output, POLLOUT, 0}, {cancel, POLLIN, 0}};
    for (;;) {
        if (::poll(descriptors, 3, 0) < 0 && errno != EINTR) return true;  // the splice reports it
        if (descriptors[2].revents != 0) return false;
        // Only the ends not ready yet are waited for: a wait on one that is would return at once.
        pollfd waited[3];
        nfds_t count = 0;
        for (const pollfd& descriptor : descriptors)
            if (descriptor.revents == 0) waited[count++] = descriptor;
        if (count == 1) return true;
        if (::poll(waited, count, -1) < 0 && errno != EINTR) return true;
        for (nfds_t k = 0; k < count; ++k)
            if (waited[k].fd == cancel && waited[k].revents != 0) return false;
    }
}

// Moves `bytes` from the pipe `input` to the pipe `to` without copying them, and when `copy_to` is
// not -1 the same bytes to that pipe too: each stretch that tee duplicates there is then moved to
// `to`, so that the pipes take the bytes in the same order. Returns how many bytes were moved (fewer
// when the input ends first, or when `cancel` became readable), or -1 with errno.
std::ptrdiff_t splice_bytes(int input, int to, int copy_to, std::size_t bytes, int cancel) {
    std::size_t done = 0;
    const auto call = [&](auto operation, int output) {
        for (;;) {
            const ssize_t moved = operation();
            if (moved >= 0) return moved;
            if (errno == EAGAIN) {
                if (!splice_ready(input, output, cancel)) return ssize_t{0};
            } else if (errno != EINTR) {
                return ssize_t{-1};
            }
        }
    };
    while (done < bytes) {
        std::size_t stretch = bytes - done;
        if (copy_to >= 0) {
            const ssize_t copied =
                call([&] { return ::tee(input, copy_to, stretch, SPLICE_F_NONBLOCK); }, copy_to);
            if (copied <= 0) return copied < 0 ? -1 : static_cast<std::ptrdiff_t>(done);
            stretch = static_cast<std::size_t>(copied);
        }
        for (std::size_t left = stretch; left > 0;) {
            const ssize_t moved = call(
                [&] { return ::splice(input, nullptr, to, nullptr, left, SPLICE_F_MOVE | SPLICE_F_NONBLOCK); },
                to);
            if (moved <= 0) return moved < 0 ? -1 : static_cast<std::ptrdiff_t>(done);
            left -= static_cast<std::size_t>(moved);
            done += static_cast<std::size_t>(moved);
        }
    }
    return static_cast<std::ptrdiff_t>(done);
}

// Whether `input` is a pipe that tee and splice take bytes from.
bool splices_from(int input) {
    int probe[2];
    if (::pipe2(probe, O_CLOEXEC) != 0) return false;
    const bool works = ::tee(input, probe[1], 1, SPLICE_F_NONBLOCK) >= 0 || errno == EAGAIN;
    ::close(probe[0]);
    ::close(probe[1]);
    return works;
}

struct pipe_options {
    std::string filter;
    std::string size;
    std::uint64_t max_pixels = default_max_pixels;
    std::uint32_t jobs = 0;  // 0: the number of cores
};

bool parse_pipe_options(std::span<const std::string> args, pipe_options& options, std::string& error) {
    parsed_options parsed;
    if (!read_options(pipe_command, args, parsed, error)) return false;
    if (!parsed.operands.empty()) {
        error = "unexpected argument '" + parsed.operands.front() + "'";
        return false;
    }
    if (const std::string* value = parsed.value("filter")) options.filter = *value;
    if (const std::string* value = parsed.value("size")) options.size = *value;
    if (const std::string* value = parsed.value("max-pixels");
        value && !parse_max_pixels_option(*value, count_digits, options.max_pixels, error))
        return false;
    if (const std::string* value = parsed.value("jobs")) {
        std::uint64_t jobs = 0;
        if (!parse_count_option("--jobs", *value, count_digits, max_jobs, jobs, error)) return false;
        options.jobs = static_cast<std::uint32_t>(jobs);
    }
    if (!parsed.has("filter")) error = "no filter (-f FILTER)";
    else if (!parsed.has("size")) error = "no frame size (--size WxH)";
    return error.empty();
}

}  // namespace

bool frame_fits(const filter_info& filter, frame_size size, std::uint64_t max_pixels, std::string& error) {
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    if (pixels > max_pixels) {
        error = "a frame of " + std::to_string(size.width) + "x" + std::to_string(size.height) + " has " +
                std::to_string(pixels) + " pixels, more than --max-pixels " + std::to_string(max_pixels);
        return false;
    }
    const std::uint64_t padded_width =
        std::uint64_t{std::max(size.width, filter.min_width)} + filter.margin_left + filter.margin_right;
    const std::uint64_t scaled_height = std::uint64_t{std::max(size.height, filter.min_height)} * filter.scale;
    if (padded_width * 4 * filter.scale > std::numeric_limits<std::int32_t>::max() ||
        scaled_height > std::numeric_limits<std::int32_t>::max()) {
        error = "a frame of " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                " is too large for " + filter.name + "'s 32-bit sizes";
        return false;
    }
    return true;
}

namespace {

// Rows of each piece of a height-row render on `workers` (with one, the whole render).
std::uint32_t rows_per_piece(const filter_info& filter, std::uint32_t width, std::uint32_t height,
                             std::uint32_t workers) {
    if (workers == 1) return height;
    const std::uint64_t block_row_bytes = std::uint64_t{4} * width * filter.scale * filter.scale;
    const std::uint64_t for_cache = std::max<std::uint64_t>(1, piece_output_bytes / block_row_bytes);
    const std::uint64_t for_workers = (height + std::uint64_t{workers} * pieces_per_worker - 1) /
                                      (std::uint64_t{workers} * pieces_per_worker);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        height, std::max<std::uint64_t>(min_piece_rows, std::min(for_cache, for_workers))));
}

std::uint32_t* row_of(std::uint32_t* rows, std::size_t width, std::size_t y) { return rows + y * width; }

// Copies `count` pixels with the fourth byte set; the stores bypass the caches where the processor
// has such stores. Each piece's copies end with stores_ordered().
void copy_opaque(const std::uint32_t* from, std::uint32_t* to, std::size_t count) {
    std::size_t x = 0;
#if defined(__SSE2__)
    for (; x < count && reinterpret_cast<std::uintptr_t>(to + x) % 16 != 0; ++x) to[x] = from[x] | opaque;
    const __m128i fourth_byte = _mm_set1_epi32(static_cast<int>(opaque));
    for (; x + 4 <= count; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + x), _mm_or_si128(pixels, fourth_byte));
    }
#endif
    for (; x < count; ++x) to[x] = from[x] | opaque;
}

// The stores of copy_opaque reach memory in order with the others: before the lock that hands the
// piece on is released.
void stores_ordered() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace

frame_upscaler::frame_upscaler(const plugin& filters, const filter_info& filter, frame_size size,
                               std::uint32_t workers)
    : filters_(filters),
      filter_(filter),
      size_(size),
      rendered_width_(std::max(size.width, filter.min_width)),
      rendered_height_(std::max(size.height, filter.min_height)),
      padded_width_(rendered_width_ + filter.margin_left + filter.margin_right),
      workers_(std::clamp<std::uint32_t>(workers, 1, std::max<std::uint32_t>(1, rendered_height_ / min_piece_rows))),
      pieces_(0),
      whole_frame_(workers_ == 1 && rendered_width_ == size.width && rendered_height_ == size.height) {
    const std::uint32_t rows = rows_per_piece(filter, rendered_width_, rendered_height_, workers_);
    pieces_ = (rendered_height_ + rows - 1) / rows;
    if (whole_frame_) return;
    // A piece's own rows, the rows rendered around them and the margin the filter reads.
    const std::size_t rendered_rows = std::size_t{rows} + 2;
    const std::size_t source_rows = rendered_rows + filter.margin_above + filter.margin_below;
    const std::size_t block_row = std::size_t{rendered_width_} * filter.scale * filter.scale;
    scratch_.resize(workers_);
    for (piece_scratch& scratch : scratch_) {
        scratch.source.resize(source_rows * padded_width_);
        scratch.rows.resize(source_rows);
        scratch.rendered.resize(rendered_rows * block_row);
    }
}

std::vector<std::uint32_t> frame_upscaler::source_buffer() const {
    const std::size_t rows = std::size_t{filter_.margin_above} + size_.height + filter_.margin_below;
    return std::vector<std::uint32_t>(whole_frame_ ? rows * padded_width_ : input_bytes() / 4);
}

std::uint32_t frame_upscaler::rows_per_read() const {
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(read_bytes / (std::size_t{4} * size_.width), 1,
                                                              max_rows_per_read));
}

bool frame_upscaler::rows_read_by_two_pieces_at_most() const {
    for (std::uint32_t piece = 2; piece < pieces_; ++piece)
        if (rows_read_by(piece).first < rows_read_by(piece - 2).end) return false;
    return true;
}

frame_upscaler::scratch_span frame_upscaler::scratch_rows(std::uint32_t piece) const {
    const row_span rendered = rows_rendered_for(filter_, rendered_height_, {first_row(piece), first_row(piece + 1)});
    return {std::int64_t{rendered.first} - filter_.margin_above, std::int64_t{rendered.end} + filter_.margin_below};
}

row_span frame_upscaler::rows_read_by(std::uint32_t piece) const {
    if (whole_frame_) return {0, size_.height};
    const scratch_span rows = scratch_rows(piece);
    return {static_cast<std::uint32_t>(std::clamp<std::int64_t>(rows.first, 0, size_.height - 1)),
            static_cast<std::uint32_t>(std::min<std::int64_t>(size_.height, rows.end))};
}

std::ptrdiff_t frame_upscaler::read(int input, std::vector<std::uint32_t>& source, std::uint32_t first_row,
                                    std::uint32_t end_row, int cancel) const {
    const std::size_t row_bytes = std::size_t{4} * size_.width;
    const std::size_t pitch = whole_frame_ ? padded_width_ : size_.width;
    std::uint32_t* const origin =
        source.data() + (whole_frame_ ? std::size_t{filter_.margin_above} * padded_width_ + filter_.margin_left : 0);
    const bool contiguous = pitch == size_.width;
    const std::uint32_t rows = end_row - first_row;
    iovec buffers[max_rows_per_read];
    for (std::uint32_t i = 0; i < (contiguous ? 1 : rows); ++i)
        buffers[i] = {origin + std::size_t{first_row + i} * pitch, contiguous ? rows * row_bytes : row_bytes};
    const std::ptrdiff_t got = read_into(input, std::span(buffers, contiguous ? 1 : rows), cancel);
    if (!whole_frame_ || got != static_cast<std::ptrdiff_t>(rows * row_bytes)) return got;
    // Each row of a frame rendered whole made ready while in cache: the fourth byte cleared, so that two
    // pixels of one colour compare equal, and the margin repeating the edge pixels.
    const std::size_t width = size_.width;  // a local: the stores below cannot change it
    for (std::uint32_t y = first_row; y < end_row; ++y) {
        std::uint32_t* row = origin + std::size_t{y} * pitch;
        for (std::size_t x = 0; x < width; ++x) row[x] &= colour_bits;
    }
    if (end_row == size_.height)
        fill_edges(source.data(), -std::int64_t{filter_.margin_above}, std::int64_t{size_.height} + filter_.margin_below);
    return got;
}

// Rows first .. end - 1 of the frame extended to the filter's minimum, with the margin on either side,
// at `rows`, whose rows within the frame hold its pixels (the fourth byte cleared) after the left
// margin: every position beyond the frame takes the frame pixel nearest to it.
void frame_upscaler::fill_edges(std::uint32_t* rows, std::int64_t first, std::int64_t end) const {
    const std::size_t width = size_.width, left = filter_.margin_left, right = padded_width_ - left - width;
    const std::int64_t top = std::max<std::int64_t>(first, 0), bottom = std::min<std::int64_t>(end, size_.height);
    const auto row = [&](std::int64_t y) { return rows + static_cast<std::size_t>(y - first) * padded_width_; };
    for (std::int64_t y = top; y < bottom; ++y) {
        std::uint32_t* const image = row(y) + left;
        std::fill_n(image - left, left, image[0]);
        std::fill_n(image + width, right, image[width - 1]);
    }
    for (std::int64_t y = first; y < top; ++y) std::copy_n(row(top), padded_width_, row(y));
    for (std::int64_t y = bottom; y < end; ++y) std::copy_n(row(bottom - 1), padded_width_, row(y));
}

void frame_upscaler::take_piece(const std::vector<std::uint32_t>& source, std::uint32_t piece, std::uint32_t worker) {
    if (whole_frame_) return;
    const row_span read = rows_read_by(piece);
    const scratch_span span = scratch_rows(piece);
    std::uint32_t* const rows = scratch_[worker].source.data();
    const std::size_t width = size_.width;
    for (std::uint32_t y = read.first; y < read.end; ++y) {
        const std::uint32_t* from = source.data() + std::size_t{y} * width;
        std::uint32_t* to = rows + static_cast<std::size_t>(y - span.first) * padded_width_ + filter_.margin_left;
        for (std::size_t x = 0; x < width; ++x) to[x] = from[x] & colour_bits;
    }
    fill_edges(rows, span.first, span.end);
}

bool frame_upscaler::receive_piece(int input, std::uint32_t piece, std::uint32_t worker, int cancel) {
    const row_span read = rows_read_by(piece);
    const scratch_span span = scratch_rows(piece);
    piece_scratch& scratch = scratch_[worker];
    const std::size_t row_bytes = std::size_t{4} * size_.width, width = size_.width;
    const auto row = [&](std::uint32_t y) {
        return scratch.source.data() + static_cast<std::size_t>(y - span.first) * padded_width_ + filter_.margin_left;
    };
    for (std::uint32_t y = read.first; y < read.end; ++y) scratch.rows[y - read.first] = {row(y), row_bytes};
    const std::ptrdiff_t got = read_into(input, std::span(scratch.rows.data(), read.end - read.first), cancel);
    if (got != static_cast<std::ptrdiff_t>((read.end - read.first) * row_bytes)) return false;
    for (std::uint32_t y = read.first; y < read.end; ++y) {
        std::uint32_t* const pixels = row(y);
        for (std::size_t x = 0; x < width; ++x) pixels[x] &= colour_bits;
    }
    fill_edges(scratch.source.data(), span.first, span.end);
    return true;
}

void frame_upscaler::render_piece(const std::vector<std::uint32_t>& source, std::vector<std::uint32_t>& out,
                                  std::uint32_t piece, std::uint32_t worker) {
    const std::uint32_t scale = filter_.scale;
    const std::size_t out_width = std::size_t{size_.width} * scale;
    if (whole_frame_) {
        const std::uint32_t* origin =
            source.data() + std::size_t{filter_.margin_above} * padded_width_ + filter_.margin_left;
        filters_.render(filter_.id, out.data(), static_cast<std::int32_t>(4 * out_width), origin,
                        static_cast<std::int32_t>(4 * padded_width_), size_.width, size_.height);
        return;
    }
    const row_span own = {first_row(piece), first_row(piece + 1)};
    const row_span rendered = rows_rendered_for(filter_, rendered_height_, own);
    piece_scratch& scratch = scratch_[worker];
    const std::size_t rendered_row = std::size_t{rendered_width_} * scale;
    filters_.render(filter_.id, scratch.rendered.data(), static_cast<std::int32_t>(4 * rendered_row),
                    scratch.source.data() + std::size_t{filter_.margin_above} * padded_width_ + filter_.margin_left,
                    static_cast<std::int32_t>(4 * padded_width_), rendered_width_, rendered.end - rendered.first);
    // The piece's own block rows, cropped to the frame.
    const std::size_t end_row = std::min<std::size_t>(std::size_t{own.end} * scale, output_rows());
    for (std::size_t y = std::size_t{own.first} * scale; y < end_row; ++y)
        copy_opaque(row_of(scratch.rendered.data(), rendered_row, y - std::size_t{rendered.first} * scale),
                    row_of(out.data(), out_width, y), out_width);
    stores_ordered();
}

void frame_upscaler::finish(std::vector<std::uint32_t>& out, std::size_t first_row, std::size_t end_row) const {
    const std::size_t width = std::size_t{size_.width} * filter_.scale;
    for (std::size_t y = first_row; y < end_row; ++y) {
        std::uint32_t* row = row_of(out.data(), width, y);
        for (std::size_t x = 0; x < width; ++x) row[x] |= opaque;
    }
}

namespace {

// The stages of pipe_frames and what they have done, under one lock: a reader thread fills source
// buffers, the render workers render them into output buffers, a writer thread writes those out,
// each buffer of the ring reused once the stage after it is done with it. Each stage waits on a
// condition of its own and is woken only when what it waits for comes: one idle worker at a time,
// which wakes the next when it leaves work behind.
class frame_pipeline {
public:
    frame_pipeline(frame_upscaler& upscaler, int input, int output) : upscaler_(upscaler), input_(input), output_(output) {
        // Frames rendered whole take a source buffer each, pieces one between them.
        for (std::size_t k = 0; k < (upscaler.finishes_in_pieces() ? 1 : source_frames); ++k)
            sources_[k] = upscaler.source_buffer();
        taken_flags_.resize(std::max<std::size_t>(std::size_t{output_frames} * upscaler.pieces(),
                                                  std::size_t{slots_per_render_thread} * upscaler.workers()));
        for (std::vector<std::uint32_t>& output : outputs_) output = upscaler.output_buffer();
        if (::pipe(cancel_) != 0) cancel_[0] = cancel_[1] = -1;
    }
    ~frame_pipeline() {
        for (int descriptor : cancel_)
            if (descriptor >= 0) ::close(descriptor);
        for (const slot_pipe& slot : slots_)
            for (int descriptor : slot)
                if (descriptor >= 0) ::close(descriptor);
    }
    frame_pipeline(const frame_pipeline&) = delete;
    frame_pipeline& operator=(const frame_pipeline&) = delete;

    int run(std::string& error) {
        std::vector<std::thread> threads;
        try {
            for (std::uint32_t worker = 1; worker < upscaler_.workers(); ++worker)
                threads.emplace_back(&frame_pipeline::render_frames, this, worker);
        } catch (const std::system_error&) {
            // Fewer render threads than asked for: the ones running share the pieces.
        }
        {
            // The workers look at splicing_ only once the input has come, under the lock.
            const std::lock_guard<std::mutex> lock(mutex_);
            splicing_ = start_splicing(static_cast<std::uint32_t>(threads.size()) + 1);
        }
        try {
            threads.emplace_back(splicing_ ? &frame_pipeline::splice_frames : &frame_pipeline::read_frames, this);
            threads.emplace_back(&frame_pipeline::write_frames, this);
        } catch (...) {
            stop(exit_input, "cannot start its threads");
        }
        render_frames(0);
        for (std::thread& thread : threads) thread.join();
        error = failed_code_ == exit_success ? input_error_ : failure_error_;
        return failed_code_ == exit_success ? input_code_ : failed_code_;
    }

private:
    using slot_pipe = std::array<int, 2>;

    // With several render threads on a pipe as input, the rows of each piece move from the input
    // into a pipe of its own, a slot of a ring, without a copy; the worker that takes the piece reads
    // them from there straight into its scratch, so that the workers copy the frames in parallel, and
    // into their caches. Each slot pipe holds the pieces of one slot in turn.
    bool start_splicing(std::uint32_t render_threads) {
        if (!upscaler_.finishes_in_pieces() || render_threads < 2 || !upscaler_.rows_read_by_two_pieces_at_most() ||
            !splices_from(input_))
            return false;
        slots_.assign(std::size_t{slots_per_render_thread} * render_threads, slot_pipe{-1, -1});
        for (slot_pipe& slot : slots_) {
            if (::pipe2(slot.data(), O_CLOEXEC) != 0) return false;
            enlarge_pipe(slot[1]);
        }
        return true;
    }

    const slot_pipe& slot_of(std::uint64_t piece) const { return slots_[piece % slots_.size()]; }

    // Moves each frame's rows into the slots of its pieces in turn: the rows a piece reads alone,
    // then those that the next piece reads too, duplicated into the next piece's slot.
    void splice_frames() {
        const std::size_t row_bytes = upscaler_.input_bytes() / upscaler_.height();
        const std::uint32_t pieces = upscaler_.pieces();
        for (std::uint64_t frame = 0;; ++frame) {
            std::uint32_t row = 0;  // the rows before it have been moved
            for (std::uint32_t piece = 0; piece < pieces; ++piece) {
                const std::uint64_t number = frame * pieces + piece;
                const row_span read = upscaler_.rows_read_by(piece);
                const bool last = piece + 1 == pieces;
                const std::uint32_t shared = last ? read.end : upscaler_.rows_read_by(piece + 1).first;
                const std::pair<std::uint32_t, int> stretches[] = {{shared, -1},
                                                                   {read.end, last ? -1 : slot_of(number + 1)[1]}};
                for (const auto& [end, copy_to] : stretches) {
                    if (end == row) continue;
                    const std::size_t bytes = std::size_t{end - row} * row_bytes;
                    const std::ptrdiff_t got = splice_bytes(input_, slot_of(number)[1], copy_to, bytes, cancel_[0]);
                    if (got != static_cast<std::ptrdiff_t>(bytes)) {
                        const int code = errno;
                        {
                            const std::lock_guard<std::mutex> lock(mutex_);
                            end_input(frame, got < 0 ? got : static_cast<std::ptrdiff_t>(row * row_bytes) + got, code);
                        }
                        // The workers reading a slot meet its end once they have read what it holds.
                        for (slot_pipe& slot : slots_) {
                            ::close(slot[1]);
                            slot[1] = -1;
                        }
                        return;
                    }
                    row = end;
                }
            }
            const std::lock_guard<std::mutex> lock(mutex_);
            ++read_;
        }
    }

    // Reads the frames a few rows at a time, so that the workers may begin a frame's pieces while the
    // rows after them come.
    void read_frames() {
        const std::size_t row_bytes = upscaler_.input_bytes() / upscaler_.height();
        const bool whole = !upscaler_.finishes_in_pieces();
        for (std::uint64_t frame = 0;; ++frame) {
            if (whole && !wait(source_free_, [&] { return frame < rendered_ + source_frames; })) return;
            std::vector<std::uint32_t>& source = sources_[whole ? frame % source_frames : 0];
            for (std::uint32_t row = 0, end = 0; row < upscaler_.height(); row = end) {
                end = std::min(upscaler_.height(), row + upscaler_.rows_per_read());
                if (!whole && !wait_for_rows(frame, end)) return;
                const std::ptrdiff_t got = upscaler_.read(input_, source, row, end, cancel_[0]);
                const int code = errno;
                const std::lock_guard<std::mutex> lock(mutex_);
                if (got != static_cast<std::ptrdiff_t>((end - row) * row_bytes)) {
                    end_input(frame, got < 0 ? got : static_cast<std::ptrdiff_t>(row * row_bytes) + got, code);
                    return;
                }
                // Idle workers are woken for whole frames: the reader, which the input keeps
                // busiest, wakes no more than it must; a worker that finishes a piece takes the
                // next one once its rows are read.
                rows_read_ = end;
                if (end != upscaler_.height()) continue;
                ++read_;
                rows_read_ = 0;
                wake_a_worker();
            }
        }
    }

    // Pieces share one source buffer, which a frame's rows take row by row as the pieces of the frame
    // before have taken theirs out: rows of frame `frame` up to `end` may be read once every piece of
    // the frame before that reads any of them has.
    bool wait_for_rows(std::uint64_t frame, std::uint32_t end) {
        const std::uint64_t pieces = upscaler_.pieces(), first = frame == 0 ? 0 : (frame - 1) * pieces;
        const auto free_rows = [&] {
            if (frame == 0 || taken_ >= first + pieces) return upscaler_.height();
            return taken_ < first ? 0 : upscaler_.rows_read_by(static_cast<std::uint32_t>(taken_ - first)).first;
        };
        std::unique_lock<std::mutex> lock(mutex_);
        reader_waits_ = true;
        source_free_.wait(lock, [&] { return failed_code_ != exit_success || free_rows() >= end; });
        reader_waits_ = false;
        return failed_code_ == exit_success;
    }

    // Under the lock: piece number `piece` (of all frames) has taken its rows out of the source.
    void piece_taken(std::uint64_t piece) {
        taken_flags_[piece % taken_flags_.size()] = true;
        const std::uint64_t before = taken_;
        while (taken_flags_[taken_ % taken_flags_.size()]) taken_flags_[taken_++ % taken_flags_.size()] = false;
        if (taken_ != before && reader_waits_) source_free_.notify_one();
        wake_a_worker();
    }

    // Under the lock: the input ended (or failed, got < 0 with errno `code`) after `got` bytes of `frame`.
    void end_input(std::uint64_t frame, std::ptrdiff_t got, int code) {
        if (got < 0) {
            input_code_ = exit_input;
            input_error_ = "reading frame " + std::to_string(frame + 1) + ": " + system_error(code);
        } else if (got > 0) {
            input_code_ = exit_input;
            input_error_ = "the input ends inside frame " + std::to_string(frame + 1) + ": " + std::to_string(got) +
                           " of its " + std::to_string(upscaler_.input_bytes()) +
                           " bytes (check --size and the pixel format)";
        }
        input_ended_ = true;
        work_.notify_all();
    }

    // The next piece is there once the rows it reads are, and the output buffer of its frame is free.
    bool can_hand_out() const {
        if (splicing_) {
            // Its rows come into its slot once the piece before in the slot has read its own.
            const std::uint64_t piece = handed_ * upscaler_.pieces() + next_piece_;
            return (handed_ < read_ || !input_ended_) && piece < taken_ + slots_.size() &&
                   handed_ < written_ + output_frames;
        }
        const bool rows_there = handed_ < read_ || (handed_ == read_ && !input_ended_ &&
                                                    rows_read_ >= upscaler_.rows_read_by(next_piece_).end);
        return rows_there && handed_ < written_ + output_frames;
    }

    // Under the lock: an idle worker takes the work there is.
    void wake_a_worker() {
        if (idle_workers_ > 0 && can_hand_out()) work_.notify_one();
    }

    // Renders the pieces of the frames read, in order: a worker takes the next piece not yet taken,
    // of the oldest frame that has pieces left, so that none waits for the last piece of a frame.
    void render_frames(std::uint32_t worker) {
        const bool whole = !upscaler_.finishes_in_pieces();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const auto all_handed_out = [&] { return input_ended_ && handed_ >= read_; };
            ++idle_workers_;
            work_.wait(lock, [&] { return failed_code_ != exit_success || can_hand_out() || all_handed_out(); });
            --idle_workers_;
            if (failed_code_ != exit_success || !can_hand_out()) break;
            const std::uint64_t frame = handed_;
            const std::uint32_t piece = next_piece_;
            if (++next_piece_ == upscaler_.pieces()) {
                next_piece_ = 0;
                ++handed_;
            }
            wake_a_worker();
            lock.unlock();
            const std::vector<std::uint32_t>& source = sources_[whole ? frame % source_frames : 0];
            if (!whole) {
                const std::uint64_t number = frame * upscaler_.pieces() + piece;
                bool taken = true;
                if (splicing_) taken = upscaler_.receive_piece(slot_of(number)[0], piece, worker, cancel_[0]);
                else upscaler_.take_piece(source, piece, worker);
                lock.lock();
                piece_taken(number);
                // A piece whose rows did not all come belongs to a frame that the input ends inside of.
                if (!taken) continue;
                lock.unlock();
            }
            upscaler_.render_piece(source, outputs_[frame % output_frames], piece, worker);
            // A thread waiting for this core runs first: the reader, which every frame waits for, or
            // the process that feeds the input.
            std::this_thread::yield();
            lock.lock();
            ++pieces_done_[frame % output_frames];
            if (pieces_done_[rendered_ % output_frames] != upscaler_.pieces()) continue;
            while (pieces_done_[rendered_ % output_frames] == upscaler_.pieces()) {
                pieces_done_[rendered_ % output_frames] = 0;
                ++rendered_;
            }
            frame_rendered_.notify_one();
            source_free_.notify_one();
        }
        // The worker that handed out the last piece woke no one, as there was nothing to take: the
        // workers still waiting learn from each one that leaves that all is handed out.
        work_.notify_all();
        if (input_ended_ && rendered_ == read_) {
            render_ended_ = true;
            frame_rendered_.notify_one();
        }
    }

    void write_frames() {
        for (std::uint64_t frame = 0;; ++frame) {
            if (!wait(frame_rendered_, [&] { return frame < rendered_ || render_ended_; })) return;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (frame == rendered_) return;
            }
            if (!write_frame(outputs_[frame % output_frames])) {
                stop(exit_output, "writing frame " + std::to_string(frame + 1) + ": " + system_error(errno));
                return;
            }
            const std::lock_guard<std::mutex> lock(mutex_);
            ++written_;
            wake_a_worker();
        }
    }

    // Writes a rendered frame; with one render thread the writer waits for the render most of the
    // time, so it sets the fourth byte itself, a piece at a time just before the piece is written.
    bool write_frame(std::vector<std::uint32_t>& out) {
        const auto bytes = reinterpret_cast<const std::uint8_t*>(out.data());
        if (upscaler_.finishes_in_pieces()) return write_all(output_, {bytes, upscaler_.output_bytes()});
        const std::size_t row_bytes = upscaler_.output_bytes() / upscaler_.output_rows();
        const std::size_t rows_per_write = std::max<std::size_t>(1, pipe_bytes / row_bytes);
        for (std::size_t row = 0; row < upscaler_.output_rows(); row += rows_per_write) {
            const std::size_t end = std::min(upscaler_.output_rows(), row + rows_per_write);
            upscaler_.finish(out, row, end);
            if (!write_all(output_, {bytes + row * row_bytes, (end - row) * row_bytes})) return false;
        }
        return true;
    }

    // Waits on `condition` until `ready` holds; false when the output failed first.
    template <typename predicate>
    bool wait(std::condition_variable& condition, predicate ready) {
        std::unique_lock<std::mutex> lock(mutex_);
        condition.wait(lock, [&] { return failed_code_ != exit_success || ready(); });
        return failed_code_ == exit_success;
    }

    // Stops every stage (a read waiting for input too) with the exit code and why.
    void stop(int code, std::string why) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            failed_code_ = code;
            failure_error_ = std::move(why);
            work_.notify_all();
            source_free_.notify_one();
            frame_rendered_.notify_one();
        }
        if (cancel_[1] >= 0) {
            const char stop = 0;
            while (::write(cancel_[1], &stop, 1) < 0 && errno == EINTR) {}
        }
    }

    frame_upscaler& upscaler_;
    const int input_, output_;
    std::vector<std::uint32_t> sources_[source_frames], outputs_[output_frames];
    int cancel_[2];

    std::mutex mutex_;
    std::condition_variable work_, source_free_, frame_rendered_;
    std::uint64_t read_ = 0, handed_ = 0, rendered_ = 0, written_ = 0;  // frames each stage is done with
    std::uint32_t rows_read_ = 0;                    // of frame read_
    std::uint32_t next_piece_ = 0;                   // of frame handed_
    std::uint32_t pieces_done_[output_frames] = {};  // of each frame in its output buffer
    std::uint32_t idle_workers_ = 0;
    // Pieces (of all frames, in order) that have taken their rows out of the source, all of them
    // before taken_; those after it that have, by their number modulo the pieces of the frames in
    // flight (the pieces handed out lie in those).
    std::uint64_t taken_ = 0;
    std::vector<bool> taken_flags_;
    bool reader_waits_ = false;
    bool splicing_ = false;
    std::vector<slot_pipe> slots_;  // read end, write end
    bool input_ended_ = false, render_ended_ = false;
    int input_code_ = exit_success, failed_code_ = exit_success;
    std::string input_error_, failure_error_;
};

}  // namespace

int pipe_frames(frame_upscaler& upscaler, int input, int output, std::string& error) {
    enlarge_pipe(input);
    enlarge_pipe(output);
    frame_pipeline pipeline(upscaler, input, output);
    return pipeline.run(error);
}

int run_pipe(const plugin& filters, std::span<const std::string> args) {
    if (asks_for_help(pipe_command, args)) return print_help(pipe_command);
    pipe_options options;
    std::string error;
    if (!parse_pipe_options(args, options, error)) return usage_error(command_name, error);
    if (options.filter.find(',') != std::string::npos)
        return usage_error(command_name, "pipe applies one filter, got '" + options.filter + "'");
    const std::optional<std::vector<filter_info>> chain = parse_filter_chain(filters, options.filter, error);
    if (!chain) return usage_error(command_name, error);
    const filter_info& filter = chain->front();
    frame_size size;
    if (!parse_frame_size(options.size, size))
        return usage_error(command_name, "--size expects WxH in pixels, e.g. 320x240, got '" + options.size + "'");
    if (!frame_fits(filter, size, options.max_pixels, error)) return usage_error(command_name, error);
    if (::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO))
        return usage_error(command_name,
                           "reads raw frames from standard input and writes them to standard output: redirect both");
    // A reader that goes away is reported as a write error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        frame_upscaler upscaler(filters, filter, size, options.jobs != 0 ? options.jobs : available_cores());
        const int code = pipe_frames(upscaler, STDIN_FILENO, STDOUT_FILENO, error);
        if (code != 0) report(command_name, error);
        return code;
    } catch (const std::bad_alloc&) {
        report(command_name, "not enough memory for frames of " + options.size);
        return exit_input;
    }
}

}  // namespace mervalo::tool
