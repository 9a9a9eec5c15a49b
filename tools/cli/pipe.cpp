/*
 * Upscales a stream of raw frames with one filter, from standard input to standard output.
 * parse_pipe_options gathers the options; run_pipe then resolves the filter and the frame size and
 * holds them against the pixel limit, the filter's own limits and the memory budget, all before it
 * takes standard input. What passes becomes a renderer, an input and an output, which
 * stream_frames drives and whose result is the exit code. The renderer has to exist before the
 * memory check, because the estimate is made from it.
 */
#include "pipe.h"

#include <csignal>
#include <new>

#include <unistd.h>

#include "band_threads.h"
#include "commands.h"
#include "frame_input.h"
#include "frame_output.h"
#include "frame_render.h"
#include "frame_stream.h"
#include "memory_budget.h"
#include "upscale.h"

namespace mervalo::tool {
namespace {

// The long names are the keys that parse_pipe_options looks up, so a row renamed here must be
// renamed there too. A 0 in the second column means that the option has no one-letter form.
constexpr option_spec pipe_option_table[] = {
    {"filter", 'f', "FILTER", "one filter by name or id, as `mervalo list` shows them"},
    {"size", 's', "WxH", "frame size in pixels"},
    {"max-pixels", 0, "N", "refuse larger frames (default " MERVALO_DEFAULT_MAX_PIXELS ")"},
    {"memory", 0, "BYTES",
     "the memory the run may use, e.g. 2G or 512M (default: half of the physical memory); frames that need more "
     "are refused"},
    {"jobs", 'j', "N", "threads that render each frame, in bands (default: the number of cores)"},
};

// Raw video carries no frame size, so in the example the second ffmpeg is told 960x720, which is
// 320x240 times the 3 of hq3x. One input frame there is 320 * 240 * 4 = 307200 bytes and its
// result 960 * 720 * 4 = 2764800.
constexpr command_spec pipe_command = {
    "pipe",
    "mervalo pipe -f FILTER --size WxH [--max-pixels N] [--memory B] [-j N]\n",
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

std::string size_text(frame_size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// False with `error` when a frame of `size` exceeds `max_pixels`, or the plug-in's 32-bit sizes and
// pitches for `filter`.
bool frame_fits(const filter_info& filter, frame_size size, std::uint64_t max_pixels, std::string& error) {
    // Widened before the multiplication: 65536 x 65536 is 4294967296, one more than 32 bits hold,
    // and a product wrapped to 0 would pass the limit below.
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    if (pixels > max_pixels) {
        error = "a frame of " + size_text(size) + " has " + std::to_string(pixels) + " pixels, more than --max-pixels " +
                std::to_string(max_pixels);
        return false;
    }
    // The filter is lent as a span of length 1, so no vector has to be built for a single one.
    if (!fits_plugin_limits({&filter, 1}, size.width, size.height, edge_policy{})) {
        error = "a frame of " + size_text(size) + " is too large for " + filter.name + "'s 32-bit sizes";
        return false;
    }
    return true;
}

// The filter and the size stay text here, because resolving a filter takes the plug-in, which
// run_pipe holds. The numbers start at their defaults and are overwritten when their option is
// given.
struct pipe_options {
    std::string filter;
    std::string size;
    std::uint64_t max_pixels = default_max_pixels;
    std::uint64_t memory = default_memory_budget();
    std::uint32_t jobs = 0;  // 0: the number of cores
};

// `error` must be empty on entry, since the result at the end is read from it. A value that does
// not parse returns at once; a missing filter or size is reported after the given values have been
// read.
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
    if (const std::string* value = parsed.value("memory"); value && !parse_memory_option(*value, options.memory, error))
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

// Returns the exit code of the process. Refusals before standard input is taken are usage errors;
// after that a closed input gives exit_input, and the rest is what stream_frames returns.
int run_pipe(const plugin& filters, std::span<const std::string> args) {
    if (asks_for_help(pipe_command, args)) return print_help(pipe_command);
    pipe_options options;
    std::string error;
    if (!parse_pipe_options(args, options, error)) return usage_error(command_name, error);
    // A comma would make a chain, of which front() below would take the first filter and silently
    // drop the others.
    if (options.filter.find(',') != std::string::npos)
        return usage_error(command_name, "pipe applies one filter, got '" + options.filter + "'");
    const std::optional<std::vector<filter_info>> chain = parse_filter_chain(filters, options.filter, error);
    if (!chain) return usage_error(command_name, error);
    // This refers into `chain`, which must stay alive and unchanged for as long as `filter` is
    // used.
    const filter_info& filter = chain->front();
    frame_size size;
    if (!parse_frame_size(options.size, size))
        return usage_error(command_name, "--size expects WxH in pixels, e.g. 320x240, got '" + options.size + "'");
    if (!frame_fits(filter, size, options.max_pixels, error)) return usage_error(command_name, error);
    const frame_renderer renderer(filters, filter, size);
    const std::uint32_t workers = options.jobs != 0 ? options.jobs : available_cores();
    // The estimate takes the number of workers, so it has to follow the choice between -j and the
    // cores. A need exactly equal to the budget still passes.
    if (const std::uint64_t needed = stream_bytes(renderer, workers); needed > options.memory)
        return usage_error(command_name, "frames of " + size_text(size) + " through " + filter.name + " on " +
                                             std::to_string(workers) + " threads need about " + format_bytes(needed) +
                                             ", more than --memory " + format_bytes(options.memory));
    // Tested after the options, so that a mistyped one is named even when the command is tried in
    // a bare terminal. A terminal at either end is enough to refuse.
    if (::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO))
        return usage_error(command_name,
                           "reads raw frames from standard input and writes them to standard output: redirect both");
    // Standard input is taken before the run opens descriptors of its own, which are never it.
    const frame_input input(STDIN_FILENO);
    if (!input.open()) {
        report(command_name, "standard input is closed");
        return exit_input;
    }
    // A reader that goes away is reported as a write error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    const frame_output output(STDOUT_FILENO);
    const int code = stream_frames(renderer, input, output, workers, error);
    if (code != exit_success) report(command_name, error);
    return code;
}

}  // namespace mervalo::tool
