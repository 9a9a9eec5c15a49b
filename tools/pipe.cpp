#include "pipe.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <new>

#include <unistd.h>

#include "commands.h"
#include "output_file.h"

namespace mervalo::tool {
namespace {

constexpr option_spec pipe_option_table[] = {
    {"filter", 'f', "FILTER", "one filter by name or id, as `mervalo list` shows them"},
    {"size", 's', "WxH", "frame size in pixels"},
    {"max-pixels", 0, "N", "refuse larger frames (default 67108864)"},
};

constexpr command_spec pipe_command = {
    "pipe",
    "mervalo pipe -f FILTER --size WxH [--max-pixels N]\n",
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

// Reads until `bytes` is full or the input ends; returns how many bytes came,
// or -1 with errno on a read error.
std::ptrdiff_t read_fully(int input, std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(input, bytes.data() + done, bytes.size() - done);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(done);
}

std::uint32_t colour_at(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16;
}

void put_opaque(std::uint32_t colour, std::uint8_t* bytes) {
    bytes[0] = static_cast<std::uint8_t>(colour);
    bytes[1] = static_cast<std::uint8_t>(colour >> 8);
    bytes[2] = static_cast<std::uint8_t>(colour >> 16);
    bytes[3] = 0xFF;
}

std::uint32_t clamped(std::int64_t position, std::uint32_t size) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(position, 0, std::int64_t{size} - 1));
}

struct pipe_options {
    std::string filter;
    std::string size;
    std::uint64_t max_pixels = default_max_pixels;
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

frame_upscaler::frame_upscaler(const plugin& filters, const filter_info& filter, frame_size size)
    : filters_(filters),
      filter_(filter),
      size_(size),
      rendered_width_(std::max(size.width, filter.min_width)),
      rendered_height_(std::max(size.height, filter.min_height)),
      padded_width_(rendered_width_ + filter.margin_left + filter.margin_right),
      padded_height_(rendered_height_ + filter.margin_above + filter.margin_below),
      source_(std::size_t{padded_width_} * padded_height_),
      rendered_(std::size_t{rendered_width_} * rendered_height_ * filter.scale * filter.scale) {}

// Every position of the padded buffer takes the frame pixel nearest to it:
// the margin and the extension repeat the edge pixels.
void frame_upscaler::fill_source(const std::uint8_t* frame) {
    for (std::uint32_t y = 0; y < padded_height_; ++y) {
        const std::uint8_t* frame_row =
            frame + std::size_t{4} * size_.width * clamped(std::int64_t{y} - filter_.margin_above, size_.height);
        std::uint32_t* row = source_.data() + std::size_t{y} * padded_width_;
        for (std::uint32_t x = 0; x < padded_width_; ++x) {
            row[x] = colour_at(frame_row + 4 * clamped(std::int64_t{x} - filter_.margin_left, size_.width));
        }
    }
}

void frame_upscaler::upscale(const std::uint8_t* frame, std::uint8_t* out) {
    fill_source(frame);
    const std::uint32_t* origin =
        source_.data() + std::size_t{filter_.margin_above} * padded_width_ + filter_.margin_left;
    const std::uint32_t rendered_row = rendered_width_ * filter_.scale;
    filters_.render(filter_.id, rendered_.data(), static_cast<std::int32_t>(4 * rendered_row), origin,
                    static_cast<std::int32_t>(4 * padded_width_), rendered_width_, rendered_height_);
    const std::uint32_t out_width = size_.width * filter_.scale;
    const std::uint32_t out_height = size_.height * filter_.scale;
    for (std::uint32_t y = 0; y < out_height; ++y) {
        const std::uint32_t* row = rendered_.data() + std::size_t{y} * rendered_row;
        for (std::uint32_t x = 0; x < out_width; ++x) put_opaque(row[x], out + 4 * (std::size_t{y} * out_width + x));
    }
}

int pipe_frames(frame_upscaler& upscaler, int input, int output, std::string& error) {
    std::vector<std::uint8_t> frame(upscaler.input_bytes());
    std::vector<std::uint8_t> result(upscaler.output_bytes());
    for (std::uint64_t count = 0;; ++count) {
        const std::ptrdiff_t got = read_fully(input, frame);
        if (got < 0) {
            error = "reading frame " + std::to_string(count + 1) + ": " + system_error(errno);
            return exit_input;
        }
        if (got == 0) return exit_success;
        if (static_cast<std::size_t>(got) < frame.size()) {
            error = "the input ends inside frame " + std::to_string(count + 1) + ": " + std::to_string(got) +
                    " of its " + std::to_string(frame.size()) + " bytes (check --size and the pixel format)";
            return exit_input;
        }
        upscaler.upscale(frame.data(), result.data());
        if (!write_all(output, result)) {
            error = "writing frame " + std::to_string(count + 1) + ": " + system_error(errno);
            return exit_output;
        }
    }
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
        frame_upscaler upscaler(filters, filter, size);
        const int code = pipe_frames(upscaler, STDIN_FILENO, STDOUT_FILENO, error);
        if (code != 0) report(command_name, error);
        return code;
    } catch (const std::bad_alloc&) {
        report(command_name, "not enough memory for frames of " + options.size);
        return exit_input;
    }
}

}  // namespace mervalo::tool
