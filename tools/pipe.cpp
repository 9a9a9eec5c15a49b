#include "pipe.h"

#include <algorithm>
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

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include "band_threads.h"
#include "commands.h"
#include "output_file.h"

namespace mervalo::tool {
namespace {

constexpr option_spec pipe_option_table[] = {
    {"filter", 'f', "FILTER", "one filter by name or id, as `mervalo list` shows them"},
    {"size", 's', "WxH", "frame size in pixels"},
    {"max-pixels", 0, "N", "refuse larger frames (default 67108864)"},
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

constexpr std::uint64_t default_max_pixels = 1u << 26;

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

// Frames in flight between the stages: the reader may run a frame further ahead than the writer
// lags behind, as its frames are smaller (and its thread may have to wait for a core).
constexpr std::size_t source_frames = 3, output_frames = 2;

// Rows of a frame read by one call at most, so that they are cleared while in cache.
constexpr std::size_t rows_per_read = 64;

// Pipes this large (where the system allows it) take a frame in fewer, larger writes and reads.
constexpr int pipe_bytes = 1 << 20;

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

// Reads until the buffers are full or the input ends; returns how many bytes came, or -1 with errno.
std::ptrdiff_t read_into(int input, std::span<iovec> buffers, int cancel) {
    std::size_t done = 0, next = 0;
    while (next < buffers.size()) {
        if (!input_ready(input, cancel)) break;
        const ssize_t got = ::readv(input, buffers.data() + next,
                                    static_cast<int>(std::min<std::size_t>(buffers.size() - next, IOV_MAX)));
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

frame_upscaler::frame_upscaler(const plugin& filters, const filter_info& filter, frame_size size,
                               std::uint32_t workers)
    : filters_(filters),
      filter_(filter),
      size_(size),
      workers_(std::max<std::uint32_t>(1, workers)),
      rendered_width_(std::max(size.width, filter.min_width)),
      rendered_height_(std::max(size.height, filter.min_height)),
      padded_width_(rendered_width_ + filter.margin_left + filter.margin_right),
      padded_height_(rendered_height_ + filter.margin_above + filter.margin_below),
      extended_frame_(rendered_width_ != size.width || rendered_height_ != size.height),
      finishes_in_bands_(workers_ > 1 || extended_frame_),
      plan_(filter, rendered_width_, rendered_height_, workers_, finishes_in_bands_) {}

std::vector<std::uint32_t> frame_upscaler::source_buffer() const {
    return std::vector<std::uint32_t>(std::size_t{padded_width_} * padded_height_);
}

std::vector<std::uint32_t> frame_upscaler::output_buffer() const {
    const std::size_t extended =
        extended_frame_ ? std::size_t{rendered_width_} * rendered_height_ * filter_.scale * filter_.scale : 0;
    return std::vector<std::uint32_t>(output_bytes() / 4 + extended);
}

std::ptrdiff_t frame_upscaler::read(int input, std::vector<std::uint32_t>& source, int cancel) const {
    const std::size_t row_bytes = std::size_t{4} * size_.width;
    std::uint32_t* const first_row = source.data() + std::size_t{filter_.margin_above} * padded_width_ + filter_.margin_left;
    const bool contiguous = padded_width_ == size_.width;
    std::size_t done = 0;
    for (std::uint32_t top = 0; top < size_.height; top += rows_per_read) {
        const std::uint32_t rows = std::min<std::uint32_t>(rows_per_read, size_.height - top);
        iovec buffers[rows_per_read];
        for (std::uint32_t i = 0; i < (contiguous ? 1 : rows); ++i)
            buffers[i] = {first_row + std::size_t{top + i} * padded_width_, contiguous ? rows * row_bytes : row_bytes};
        const std::ptrdiff_t got = read_into(input, std::span(buffers, contiguous ? 1 : rows), cancel);
        if (got < 0) return got;
        done += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < rows * row_bytes) return static_cast<std::ptrdiff_t>(done);
        // The fourth byte cleared while the rows are in cache: two pixels of one colour compare equal.
        const std::size_t width = size_.width;  // a local: the stores below cannot change it
        for (std::uint32_t i = 0; i < rows; ++i) {
            std::uint32_t* row = first_row + std::size_t{top + i} * padded_width_;
            for (std::size_t x = 0; x < width; ++x) row[x] &= colour_bits;
        }
    }
    fill_border(source);
    return static_cast<std::ptrdiff_t>(done);
}

// Every position around the frame takes the frame pixel nearest to it: the margin and the extension
// repeat the edge pixels.
void frame_upscaler::fill_border(std::vector<std::uint32_t>& source) const {
    const std::size_t first = filter_.margin_above, end = first + size_.height;
    const auto row = [&](std::size_t y) { return source.begin() + static_cast<std::ptrdiff_t>(y * padded_width_); };
    for (std::size_t y = first; y < end; ++y) {
        const auto left = row(y), image = left + filter_.margin_left, right = image + size_.width;
        std::fill(left, image, *image);
        std::fill(right, left + padded_width_, *(right - 1));
    }
    for (std::size_t y = 0; y < first; ++y) std::copy_n(row(first), padded_width_, row(y));
    for (std::size_t y = end; y < padded_height_; ++y) std::copy_n(row(end - 1), padded_width_, row(y));
}

void frame_upscaler::render_band(const std::vector<std::uint32_t>& source, std::vector<std::uint32_t>& out,
                                 std::uint32_t band, std::uint32_t worker) {
    const std::uint32_t* origin =
        source.data() + std::size_t{filter_.margin_above} * padded_width_ + filter_.margin_left;
    const std::size_t rendered_row = std::size_t{rendered_width_} * filter_.scale;
    plan_.render(filters_, band, worker, out.data() + (extended_frame_ ? output_bytes() / 4 : 0),
                 static_cast<std::int32_t>(4 * rendered_row), origin, static_cast<std::int32_t>(4 * padded_width_));
    if (finishes_in_bands_)
        finish(out, std::size_t{plan_.first(band)} * filter_.scale, std::size_t{plan_.first(band + 1)} * filter_.scale);
}

void frame_upscaler::finish(std::vector<std::uint32_t>& out, std::size_t first_row, std::size_t end_row) const {
    const std::size_t rendered_row = std::size_t{rendered_width_} * filter_.scale;
    const std::uint32_t* const rendered = out.data() + (extended_frame_ ? output_bytes() / 4 : 0);
    const std::size_t out_width = std::size_t{size_.width} * filter_.scale;
    end_row = std::min(end_row, std::size_t{size_.height} * filter_.scale);
    for (std::size_t y = first_row; y < end_row; ++y) {
        const std::uint32_t* from = rendered + y * rendered_row;
        std::uint32_t* to = out.data() + y * out_width;
        for (std::size_t x = 0; x < out_width; ++x) to[x] = from[x] | opaque;
    }
}

namespace {

// The stages of pipe_frames and what they have done, under one lock: a reader thread fills source
// buffers, the render workers render them into output buffers, a writer thread writes those out,
// each buffer of the ring reused once the stage after it is done with it.
class frame_pipeline {
public:
    frame_pipeline(frame_upscaler& upscaler, int input, int output) : upscaler_(upscaler), input_(input), output_(output) {
        for (std::vector<std::uint32_t>& source : sources_) source = upscaler.source_buffer();
        for (std::vector<std::uint32_t>& output : outputs_) output = upscaler.output_buffer();
        if (::pipe(cancel_) != 0) cancel_[0] = cancel_[1] = -1;
    }
    ~frame_pipeline() {
        for (int descriptor : cancel_)
            if (descriptor >= 0) ::close(descriptor);
    }
    frame_pipeline(const frame_pipeline&) = delete;
    frame_pipeline& operator=(const frame_pipeline&) = delete;

    int run(std::string& error) {
        std::vector<std::thread> threads;
        try {
            threads.emplace_back(&frame_pipeline::read_frames, this);
            threads.emplace_back(&frame_pipeline::write_frames, this);
        } catch (...) {
            stop(exit_input, "cannot start its threads");
        }
        try {
            for (std::uint32_t worker = 1; worker < upscaler_.workers(); ++worker)
                threads.emplace_back(&frame_pipeline::render_frames, this, worker);
        } catch (const std::system_error&) {
            // Fewer render threads than asked for: the ones running share the bands.
        }
        render_frames(0);
        for (std::thread& thread : threads) thread.join();
        error = failed_code_ == exit_success ? input_error_ : failure_error_;
        return failed_code_ == exit_success ? input_code_ : failed_code_;
    }

private:
    void read_frames() {
        for (std::uint64_t frame = 0;; ++frame) {
            if (!wait([&] { return frame < rendered_ + source_frames; })) return;
            std::vector<std::uint32_t>& source = sources_[frame % source_frames];
            const std::ptrdiff_t got = upscaler_.read(input_, source, cancel_[0]);
            const int code = errno;
            const std::lock_guard<std::mutex> lock(mutex_);
            if (got == static_cast<std::ptrdiff_t>(upscaler_.input_bytes())) {
                ++read_;
                changed_.notify_all();
                continue;
            }
            if (got < 0) {
                input_code_ = exit_input;
                input_error_ = "reading frame " + std::to_string(frame + 1) + ": " + system_error(code);
            } else if (got > 0) {
                input_code_ = exit_input;
                input_error_ = "the input ends inside frame " + std::to_string(frame + 1) + ": " +
                               std::to_string(got) + " of its " + std::to_string(upscaler_.input_bytes()) +
                               " bytes (check --size and the pixel format)";
            }
            input_ended_ = true;
            changed_.notify_all();
            return;
        }
    }

    // Renders the bands of the frames read, in order: a worker takes the next band not yet taken,
    // of the oldest frame that has bands left, so that none waits for the last band of a frame.
    void render_frames(std::uint32_t worker) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const auto can_hand_out = [&] { return handed_ < read_ && handed_ < written_ + output_frames; };
            const auto all_handed_out = [&] { return input_ended_ && handed_ == read_; };
            changed_.wait(lock, [&] { return failed_code_ != exit_success || can_hand_out() || all_handed_out(); });
            if (failed_code_ != exit_success || !can_hand_out()) break;
            const std::uint64_t frame = handed_;
            const std::uint32_t band = next_band_;
            if (++next_band_ == upscaler_.bands()) {
                next_band_ = 0;
                ++handed_;
            }
            lock.unlock();
            upscaler_.render_band(sources_[frame % source_frames], outputs_[frame % output_frames], band, worker);
            lock.lock();
            ++bands_done_[frame % output_frames];
            while (bands_done_[rendered_ % output_frames] == upscaler_.bands()) {
                bands_done_[rendered_ % output_frames] = 0;
                ++rendered_;
                changed_.notify_all();
            }
        }
        if (input_ended_ && rendered_ == read_) {
            render_ended_ = true;
            changed_.notify_all();
        }
    }

    void write_frames() {
        for (std::uint64_t frame = 0;; ++frame) {
            if (!wait([&] { return frame < rendered_ || render_ended_; })) return;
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
            changed_.notify_all();
        }
    }

    // Writes a rendered frame; with one render thread the writer waits for the render most of the
    // time, so it sets the fourth byte itself, a piece at a time just before the piece is written.
    bool write_frame(std::vector<std::uint32_t>& out) {
        const auto bytes = reinterpret_cast<const std::uint8_t*>(out.data());
        if (upscaler_.finishes_in_bands()) return write_all(output_, {bytes, upscaler_.output_bytes()});
        const std::size_t row_bytes = upscaler_.output_bytes() / upscaler_.output_rows();
        const std::size_t rows_per_write = std::max<std::size_t>(1, pipe_bytes / row_bytes);
        for (std::size_t row = 0; row < upscaler_.output_rows(); row += rows_per_write) {
            const std::size_t end = std::min(upscaler_.output_rows(), row + rows_per_write);
            upscaler_.finish(out, row, end);
            if (!write_all(output_, {bytes + row * row_bytes, (end - row) * row_bytes})) return false;
        }
        return true;
    }

    // Waits until `ready` holds; false when the output failed first.
    template <typename condition>
    bool wait(condition ready) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return failed_code_ != exit_success || ready(); });
        return failed_code_ == exit_success;
    }

    // Stops every stage (a read waiting for input too) with the exit code and why.
    void stop(int code, std::string why) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            failed_code_ = code;
            failure_error_ = std::move(why);
            changed_.notify_all();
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
    std::condition_variable changed_;
    std::uint64_t read_ = 0, handed_ = 0, rendered_ = 0, written_ = 0;  // frames each stage is done with
    std::uint32_t next_band_ = 0;                // of frame handed_
    std::uint32_t bands_done_[output_frames] = {};  // of each frame in its output buffer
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
