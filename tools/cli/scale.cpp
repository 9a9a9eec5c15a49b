/*
 * Magnifies image files, several at a time, each through the same chain of filters. run_scale
 * parses the options, resolves the chain, plans one job per input and hands the jobs to run_jobs,
 * whose threads call scale_one for each. A job reads its file, checks its needs, takes a share of
 * the common memory budget, decodes, renders and writes; still PNGs are rendered straight into the
 * output, while animations and other formats are encoded in memory first. Jobs share the budget,
 * the output directory and the progress display, and leave their results in one slot each, from
 * which the summary and the exit code are made.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "animation_output.h"
#include "band_threads.h"
#include "commands.h"
#include "input_file.h"
#include "memory_budget.h"
#include "output_file.h"
#include "png_io.h"
#include "render_png.h"

namespace mervalo::tool {
namespace {

namespace fs = std::filesystem;

// The long names are the keys that parse_options looks up, so both have to change together. An
// empty third column marks a switch without a value, such as quiet or no-sync, which is read with
// has() instead of value().
constexpr option_spec scale_option_table[] = {
    {"filter", 'f', "LIST",
     "a filter by name or id as `mervalo list` shows it (case, spaces, dashes and underscores do not matter: "
     "HQ3x, hq3x, super-eagle), or several joined by commas, applied in turn: hq2x,hq2x magnifies 4x"},
    {"output", 'o', "OUT", "the output file, for one input ('-': standard output, when it is not a terminal)"},
    {"output-dir", 'O', "DIR", "write every result to DIR under its input's file name (DIR is created)"},
    {"edge", 0, "MODE",
     "what a filter sees beyond the image: clamp (its edge pixels, the default), wrap (the opposite edge, for "
     "tiles) or a colour '#RRGGBB'"},
    {"tile", 0, "WxH+X+Y", TILE_HELP},
    {"tile-gap", 0, "G", TILE_GAP_HELP},
    {"palette", 0, "source", PALETTE_HELP},
    {"truecolour", 0, "", "write RGB or RGBA even where the result fits the input's palette"},
    {"format", 0, "FORMAT",
     "the output's format: png, apng, gif or webp (default: the output's extension, png without one; with -O "
     "DIR, each result takes the format's extension); an animation written as png is an APNG"},
    {"compression", 0, "LEVEL", COMPRESSION_HELP},
    {"max-pixels", 0, "N",
     "refuse inputs, and images between the filters of a chain, of more than N pixels (default " MERVALO_DEFAULT_MAX_PIXELS ")"},
    {"memory", 0, "BYTES",
     "the memory the run may use, e.g. 2G or 512M (default: half of the physical memory); an image that needs "
     "more is refused"},
    {"jobs", 'j', "N",
     "threads (default: the number of cores): images processed at once, as far as they fit the memory together, "
     "each rendered in bands on its share of the threads"},
    {"no-sync", 0, "",
     "do not flush each output to disk before it replaces the old file (faster for throwaway batches; a power "
     "loss may leave it empty)"},
    {"quiet", 'q', "", "no progress bar and no summary"},
};

// The two usage lines are the two modes that plan_jobs tells apart: a single input with -o, or one
// or more with -O. In the tiles example the result is 4x because the factors of a chain multiply,
// 2 * 2.
constexpr command_spec scale_command = {
    "scale",
    "mervalo scale IN -f FILTER -o OUT\n"
    "       mervalo scale IN... -f FILTER -O DIR\n",
    "Magnifies PNG images (any colour type, bit depth or interlacing) and GIF, WebP\n"
    "and APNG animations, frame by frame. A palette image whose result uses only\n"
    "colours of its palette is written with that palette; others become 8-bit RGB,\n"
    "or RGBA when the input has transparency. A directory as IN stands for the .png,\n"
    ".apng, .gif and .webp files in it; '-' reads standard input (and as OUT writes\n"
    "standard output).\n",
    scale_option_table,
    "Transparency: opaque areas stay opaque and fully transparent areas stay\n"
    "transparent; the filter smooths the outline between them as it smooths any edge.\n"
    "\n"
    "Animations: every frame is rendered as the viewer shows it and written with\n"
    "the same delays and loop count; GIF only while 256 colours hold every frame\n"
    "(blending filters make more: write WebP or APNG).\n"
    "\n"
    "examples:\n"
    "  mervalo scale sprite.png -f hq3x -o sprite-3x.png\n"
    "  mervalo scale tiles/ -f scale2x,scale2x --edge wrap -O tiles-4x/\n"
    "  mervalo scale sheet.png -f epx --tile 16x16 -o sheet-2x.png\n"
    "  mervalo scale skin.png -f hq2x --tile 16x16+1+1 --tile-gap 1 -o skin-2x.png\n"
    "  mervalo scale sheet.png -f hq3x --tile auto --palette source -o sheet-3x.png\n"
    "  mervalo scale - -f super-eagle -o - < in.png > out.png\n"
    "  mervalo scale walk.gif -f scale2x -o walk-2x.gif\n"
    "  mervalo scale walk.gif -f hq2x -o walk-2x.webp\n",
};

// Filled by parse_options, except for work.chain, which run_scale sets once the plug-in has
// resolved the names. From then on the jobs share it as const, and one that needs a grid of its
// own changes a copy of `work`.
struct scale_options {
    std::vector<std::string> inputs;
    // Optional, so that a missing -f can be told from an empty text. The two output members have
    // no such distinction: empty means not given.
    std::optional<std::string> filters;
    std::string output;
    std::string output_directory;
    request work;  // its chain read from `filters`
    bool find_grid = false;  // --tile auto: the grid found in each image
    std::uint32_t jobs = 0;  // 0: the number of cores
    bool quiet = false;
    bool sync = true;
    bool truecolour = false;
    png_compression compression = png_compression::standard;
    std::optional<image_format> format;  // none: by each output's extension
};

// One image to do: where it comes from and where it goes, in which format.
struct job {
    std::string input, output;
    image_format format = image_format::png;
};

// The result of one job. A default-made outcome is a success, and the message counts only when the
// code is something else.
struct outcome {
    int code = exit_success;
    std::string message;
};

constexpr std::string_view command_name = scale_command.name;

// The longest number --max-pixels and --jobs take, in digits.
constexpr std::size_t count_digits = 18;

// Values are parsed first and combinations of options judged afterwards. `error` must be empty on
// entry, because the final result is read from it.
bool parse_options(std::span<const std::string> args, scale_options& options, std::string& error) {
    parsed_options parsed;
    if (!read_options(scale_command, args, parsed, error)) return false;
    // Set before --memory is read further down, which then overwrites it.
    options.work.memory = default_memory_budget();
    options.inputs = parsed.operands;
    options.quiet = parsed.has("quiet");
    options.sync = !parsed.has("no-sync");
    options.truecolour = parsed.has("truecolour");
    if (const std::string* value = parsed.value("filter")) options.filters = *value;
    if (const std::string* value = parsed.value("output")) options.output = *value;
    if (const std::string* value = parsed.value("output-dir")) options.output_directory = *value;
    if (const std::string* value = parsed.value("edge"); value && !parse_edge_option(*value, options.work.edges, error))
        return false;
    if (!parse_grid_options(parsed, options.work, options.find_grid, error)) return false;
    if (const std::string* value = parsed.value("palette");
        value && !parse_palette_option(*value, options.work.palette, error))
        return false;
    if (const std::string* value = parsed.value("max-pixels");
        value && !parse_max_pixels_option(*value, count_digits, options.work.max_pixels, error))
        return false;
    if (const std::string* value = parsed.value("memory"); value && !parse_memory_option(*value, options.work.memory, error))
        return false;
    if (const std::string* value = parsed.value("format")) {
        options.format = format_named(*value);
        // An unknown name leaves the optional empty. That must not go on as it is, because an
        // empty format means choosing by the output's extension.
        if (!options.format) {
            error = "--format expects " + std::string(written_formats()) + ", got '" + *value + "'";
            return false;
        }
    }
    if (const std::string* value = parsed.value("compression");
        value && !parse_compression_option(*value, options.compression, error))
        return false;
    if (const std::string* value = parsed.value("jobs")) {
        std::uint64_t jobs = 0;
        if (!parse_count_option("--jobs", *value, count_digits, max_jobs, jobs, error)) return false;
        options.jobs = static_cast<std::uint32_t>(jobs);
    }
    // The first problem that applies is the one reported. Past this chain there is at least one
    // input, `filters` has a value, and exactly one of `output` and `output_directory` is
    // non-empty; plan_jobs and run_scale build on that without testing it again.
    if (options.inputs.empty()) error = "no input image";
    else if (options.truecolour && options.work.palette == palette_mapping::nearest_source)
        error = "--palette source writes a palette PNG, --truecolour RGB: give one of them";
    else if (!options.filters) error = "no filter (-f FILTER; `mervalo list` shows them)";
    else if (!options.output.empty() && !options.output_directory.empty()) error = "give -o OUT or -O DIR, not both";
    else if (options.output.empty() && options.output_directory.empty()) error = "no output (-o OUT or -O DIR)";
    else if (options.output == "-" && ::isatty(STDOUT_FILENO) == 1)
        error = "-o - would pour a PNG onto the terminal: redirect standard output (> out.png) or name a file";
    return error.empty();
}

// A name whose extension is one of the formats the tool reads and writes.
bool is_image_name(const fs::path& path) {
    // std::filesystem sees no extension in a name that is nothing but a dot and letters, so a file
    // called just ".png" is passed over.
    return path.has_extension() && format_of_path(path.filename().string()).has_value();
}

// The inputs with every directory replaced by the regular image files in it (no FIFO, device or
// directory that happens to end in .png), in name order.
std::vector<std::string> expanded_inputs(const std::vector<std::string>& inputs, bool& had_directory) {
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        std::error_code failure;
        // A path that does not exist is no directory either, so it is kept as a file and fails
        // later in its own job, where the message can name it. The others still run.
        if (input == "-" || !fs::is_directory(input, failure)) {
            files.push_back(input);
            continue;
        }
        // Recorded even when the directory turns out to hold no images, so that plan_jobs can
        // refuse -o for it.
        had_directory = true;
        std::vector<std::string> found;
        // Looks at the directory itself and not below it. With the error code passed in, a
        // directory that cannot be opened gives an empty loop instead of an exception.
        for (const fs::directory_entry& entry : fs::directory_iterator(input, failure))
            if (is_image_name(entry.path()) && entry.is_regular_file(failure)) found.push_back(entry.path().string());
        // Directory order is unspecified, so the names are sorted to make runs repeatable. Only
        // this directory's files are sorted: for `b.png tiles/`, b.png stays ahead of everything
        // in tiles/.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// Plans the output path of every input; false with `error` when the request is contradictory.
bool plan_jobs(const scale_options& options, std::vector<job>& jobs, std::string& error) {
    bool had_directory = false;
    const std::vector<std::string> inputs = expanded_inputs(options.inputs, had_directory);
    // A directory is refused with -o even when it holds a single image; otherwise the same command
    // would stop working as soon as a second file appeared in it.
    if (!options.output.empty() && (inputs.size() > 1 || had_directory)) {
        error = "-o takes one input image; use -O DIR for several or a directory";
        return false;
    }
    if (inputs.empty()) {
        error = "no PNG files in the input directories";
        return false;
    }
    if (!options.output.empty()) {
        image_format format;
        if (!output_format_of(options.output, options.format, format, error)) return false;
        jobs.push_back({inputs.front(), options.output, format});
        return true;
    }
    for (const std::string& input : inputs) {
        // A result in DIR takes its name from the input, and standard input has none: it would be
        // written to a file called "-".
        if (input == "-") {
            error = "standard input needs -o OUT, not -O DIR";
            return false;
        }
        // Only the last part of the path is kept, so inputs from different directories land side
        // by side in DIR.
        std::string file_name = fs::path(input).filename().string();
        if (options.format) file_name = with_format_extension(file_name, *options.format);
        const std::string output = (fs::path(options.output_directory) / file_name).string();
        image_format format;
        if (!output_format_of(output, options.format, format, error)) return false;
        // Two jobs with one output would overwrite each other. With -O out, a/x.png and b/x.png
        // both give out/x.png, and the run is refused before anything is written. Each new output
        // is compared with all earlier ones, so the work grows with the square of the number of
        // inputs.
        for (const job& earlier : jobs) {
            if (earlier.output == output) {
                error = earlier.input + " and " + input + " would both be written to " + output;
                return false;
            }
        }
        jobs.push_back({input, output, format});
    }
    return true;
}

// The -O directory, created when the first result is written, so that a run in which every input
// fails leaves none behind.
class output_directory {
public:
    explicit output_directory(std::string path) : path_(std::move(path)) {}

    // Called by every job just before it opens its output, from several threads. The lock lets one
    // thread create the directory while the others wait, and once `made_` is set the rest return
    // at once. A failure is not remembered, so the next job tries again.
    bool make(std::string& error) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The path is empty when -o was given, and then there is nothing to create.
        if (path_.empty() || made_) return true;
        std::error_code failure;
        fs::create_directories(path_, failure);
        // create_directories reports no error for a directory that already exists, so success is
        // judged by what is at the path afterwards.
        made_ = !failure && fs::is_directory(path_, failure);
        if (!made_)
            error = "cannot create the directory " + path_ + (failure ? ": " + failure.message() : std::string());
        return made_;
    }

private:
    std::mutex mutex_;
    std::string path_;
    bool made_ = false;
};

// Why one image cannot be done, with the option that would change it; empty `message` when it can.
outcome check_needs(const request& work, const std::string& name, std::uint64_t width, std::uint64_t height,
                    std::uint64_t file_bytes, std::uint32_t band_workers) {
    // check takes the band workers before the file's bytes, the reverse of this function's own
    // order. Both are integers, so a mix-up would compile.
    const std::optional<refusal> refused = check(work, width, height, band_workers, file_bytes);
    if (!refused) return {};
    // A tile outside the image is a mistake in the command and exits as usage; the other reasons
    // concern the input and exit as such. A new reason needs its own case here, since whatever
    // leaves the switch counts as no refusal.
    switch (refused->why) {
        case refusal::reason::outside_image:
            return {exit_usage, name + ": " + refused->message + " (--tile)" + see_help(command_name)};
        case refusal::reason::over_pixel_limit: return {exit_input, name + ": " + refused->message + " (--max-pixels)"};
        case refusal::reason::too_large: return {exit_input, name + ": " + refused->message};
        case refusal::reason::over_memory: return {exit_input, name + ": " + refused->message + " (--memory)"};
    }
    return {};
}

// Writes the output through `write`, which hands its bytes to the sink.
outcome write_output(const job& work, std::span<const std::string> all_inputs, output_directory& directory,
                     const std::function<void(byte_sink&)>& write) {
    std::string error;
    streamed_output out;
    // The directory comes first, because the output is opened inside it. When either step fails,
    // `write` is not called, so no rendering is spent on a result that has nowhere to go.
    if (!directory.make(error) || !out.open(work.output, all_inputs, error)) return {exit_output, error};
    write(out);
    // `write` returns nothing, so this is the one place after it where a failure of the output is
    // learned. If `write` throws, the commit is skipped and the exception goes on to the caller.
    if (!out.commit(error)) return {exit_output, error};
    return {};
}

// An animation, or an image written as other than a still PNG: checked by its frames, decoded,
// rendered frame by frame and encoded whole into `encoded` (a GIF is written only when one palette
// holds every frame).
// `--tile auto` takes the grid of the first frame for every frame.
outcome encode_frames(const plugin& filters, const scale_options& options, const job& work, const std::string& name,
                      std::vector<std::uint8_t>& bytes, memory_budget& budget, band_runner& bands,
                      std::vector<std::uint8_t>& encoded, std::string& note) {
    animation_size size;
    std::string error;
    // The frame count and size are learned before decoding, so that the limits can be applied
    // before any frame takes up memory.
    if (!probe_animation(bytes, size, error)) return {exit_input, name + ": " + error};
    if (!frames_within_limit(size.frames, size.width, size.height, options.work.max_pixels, error))
        return {exit_input, name + ": " + error + " (--max-pixels)"};
    // Worked out while `bytes` still holds the file, since its size is part of the sum and the
    // buffer is emptied further down.
    const std::uint64_t held = animation_held_bytes(options.work, size, bytes.size());
    const std::string frames = name + " (" + std::to_string(size.frames) + (size.frames == 1 ? " frame)" : " frames)");
    outcome refused = check_needs(options.work, frames, size.width, size.height, held, bands.workers());
    if (refused.code != exit_success) return refused;
    // Declared at function level, so the share lasts through decoding, rendering and encoding,
    // until the return.
    const memory_budget::share share(budget,
                                     held + needed_bytes(options.work, size.width, size.height, bands.workers()));
    if (options.work.palette == palette_mapping::nearest_source)
        return {exit_usage, name + ": --palette source maps to the palette of a still PNG, not of an animation or " +
                                "another format" + see_help(command_name)};
    animation source;
    if (!decode_animation(bytes, options.work.max_pixels, source, error)) return {exit_input, name + ": " + error};
    // Swapping with a temporary gives the file's memory back now that the frames are decoded;
    // clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(bytes);
    // A copy, because a grid found below belongs to this animation alone while `options` is shared
    // by all jobs.
    request frame_work = options.work;
    if (options.find_grid && !source.frames.empty()) {
        // `note` serves both ways: the reason when no grid can be applied, and the description of
        // the grid when one was.
        if (!apply_found_grid(source.frames.front().picture, frame_work, note)) return {exit_input, name + ": " + note};
        // The first check was made without the grid, so the needs are judged again with it before
        // rendering starts.
        refused = check_needs(frame_work, frames, size.width, size.height, held, bands.workers());
        if (refused.code != exit_success) return refused;
        note = name + ": " + note;
    }
    const animation result = render_animation(filters, frame_work, source, bands);
    // Encoding happens before the output is opened, so a result that the format cannot hold, such
    // as a GIF whose frames need more than one palette, leaves no output behind.
    if (!encode_animation(result, work.format, options.compression, bands, encoded, error))
        return {exit_output, name + ": " + error};
    return {};
}

// `note` is set to what the user should know of a success: the grid --tile auto found.
outcome scale_image(const plugin& filters, const scale_options& options, const job& work,
                    std::span<const std::string> all_inputs, memory_budget& budget, output_directory& directory,
                    band_runner& bands, std::string& note) {
    const std::string name = work.input == "-" ? "standard input" : work.input;
    // The output is compared with every input of the run and not just this job's own, because
    // another job may still have to read the file that would be replaced.
    for (const std::string& input : all_inputs)
        if (same_file(work.output, input))
            return {exit_output, "refusing to overwrite the input " + (input == "-" ? name : input) + " with " +
                                     work.output};
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!read_input_file(work.input, max_png_bytes(options.work.max_pixels), bytes, error))
        return {exit_input, name + ": " + error};
    // The choice depends on the content of the file and not on its name. A PNG output still takes
    // the frame route when the input is an animation, and a still PNG takes it when the output is
    // another format.
    if (const file_kind kind = kind_of(bytes); work.format != image_format::png || kind == file_kind::apng ||
                                               kind == file_kind::gif || kind == file_kind::webp) {
        std::vector<std::uint8_t> encoded;
        const outcome done = encode_frames(filters, options, work, name, bytes, budget, bands, encoded, note);
        if (done.code != exit_success) return done;
        return write_output(work, all_inputs, directory, [&](byte_sink& out) { out.write(encoded); });
    }
    // A file without a header is refused by the decoder before it holds anything more.
    const std::optional<png_size> size = stated_size(bytes);
    // Stays 0 when the file states no size; the share taken below is then empty and decode_png is
    // left to report the problem.
    std::uint64_t needed = 0;
    if (size) {
        outcome refused = check_needs(options.work, name, size->width, size->height, bytes.size(), bands.workers());
        if (refused.code != exit_success) return refused;
        needed = bytes.size() + needed_bytes(options.work, size->width, size->height, bands.workers());
    }
    // Taken before decoding, where the large allocations begin, and held until the function
    // returns, so the rendering inside write_output is covered as well.
    const memory_budget::share share(budget, needed);
    image source;
    if (!decode_png(bytes, png_limits{options.work.max_pixels}, source, error)) return {exit_input, name + ": " + error};
    // Kept because `bytes` is emptied on the next line, while the check after a grid was found
    // still needs the file's size.
    const std::uint64_t file_bytes = bytes.size();
    std::vector<std::uint8_t>().swap(bytes);
    // Whether the file has a palette is known only once it is decoded, so this option cannot be
    // judged together with the others.
    if (options.work.palette == palette_mapping::nearest_source && source.palette.entries.empty())
        return {exit_usage, name + ": is not a palette PNG, so it has no palette for --palette source" +
                                see_help(command_name)};
    request image_work = options.work;
    if (options.find_grid) {
        if (!apply_found_grid(source, image_work, note)) return {exit_input, name + ": " + note};
        // The grid changes the request, so it is checked a second time, now with the decoded
        // image's dimensions.
        outcome refused = check_needs(image_work, name, source.width, source.height, file_bytes, bands.workers());
        if (refused.code != exit_success) return refused;
        note = name + ": " + note;
    }
    // The image is rendered inside the callback, after the output has been opened, and goes to the
    // sink without a complete encoded copy being made here first.
    return write_output(work, all_inputs, directory, [&](byte_sink& out) {
        render_png(filters, image_work, source, options.truecolour, options.compression, bands, out);
    });
}

// Turns a failed allocation into the outcome of this one image, so that the other jobs of the
// batch carry on. Other exceptions are not caught here.
outcome scale_one(const plugin& filters, const scale_options& options, const job& work,
                  std::span<const std::string> all_inputs, memory_budget& budget, output_directory& directory,
                  band_runner& bands, std::string& note) {
    try {
        return scale_image(filters, options, work, all_inputs, budget, directory, bands, note);
    } catch (const std::bad_alloc&) {
        return {exit_input, (work.input == "-" ? "standard input" : work.input) + ": not enough memory for it"};
    }
}

// A progress bar on stderr, drawn only when stderr is a terminal. Error lines go through it so that
// they do not mix with the bar.
class progress {
public:
    // `total` must not be 0 when the bar is shown, because draw divides by it; plan_jobs refuses a
    // run without inputs.
    progress(std::size_t total, bool shown) : total_(total), shown_(shown) {
        if (shown_) draw();
    }

    // `note`, if any, is reported on success.
    void finished(const outcome& result, const std::string& note) {
        // Jobs finish on several threads. The lock keeps the count right and makes erasing,
        // reporting and redrawing one step, so that two messages cannot interleave.
        const std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        // Returns to the start of the line and erases it, so that the message replaces the bar and
        // the new bar is drawn below it.
        if (shown_) std::fputs("\r\033[K", stderr);
        if (result.code != exit_success) report(command_name, result.message);
        else if (!note.empty()) report(command_name, note);
        if (shown_) draw();
    }
    // Takes no lock, so it has to be called when no job can still call finished().
    void close() {
        if (shown_) std::fputs("\r\033[K", stderr);
    }

private:
    // Draws without a line end, so the next erase finds the bar on the current line. Callers other
    // than the constructor must hold the lock.
    void draw() {
        constexpr std::size_t width = 30;
        // Multiplied before dividing, as done_ / total_ alone would be 0 until the end. With 3 of
        // 7 done, 90 / 7 gives 12 marks and 18 dots; with 7 of 7 all 30 are filled.
        const std::size_t filled = done_ * width / total_;
        std::fprintf(stderr, "[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                     std::string(width - filled, '.').c_str(), done_, total_);
        std::fflush(stderr);
    }

    std::mutex mutex_;
    std::size_t total_, done_ = 0;
    bool shown_;
};

}  // namespace

// Returns the exit code of the whole run. Everything that can be refused from the command line
// alone is settled before the first job starts; after that a failure belongs to its image and does
// not stop the rest.
int run_scale(const plugin& filters, std::span<const std::string> args) {
    if (asks_for_help(scale_command, args)) return print_help(scale_command);
    scale_options options;
    std::string error;
    std::vector<job> jobs;
    if (!parse_options(args, options, error)) return usage_error(command_name, error);
    std::optional<std::vector<filter_info>> chain = parse_filter_chain(filters, *options.filters, error);
    if (!chain || !plan_jobs(options, jobs, error)) return usage_error(command_name, error);
    options.work.chain = std::move(*chain);
    // Caught here because -o with a directory is an easy slip for -O, and the message can say so.
    // The overload with an error code keeps a path that cannot be examined from throwing.
    if (std::error_code failure; !options.output.empty() && options.output != "-" &&
                                 fs::is_directory(options.output, failure)) {
        report(command_name, "cannot write " + options.output + ": it is a directory (-O " + options.output +
                                 " writes the results into it)");
        return exit_output;
    }
    // Has to come before the jobs start, since they write their outputs while run_jobs is running.
    set_flush_to_disk(options.sync);
    output_directory directory(options.output_directory);
    memory_budget budget(options.work.memory);

    std::vector<std::string> inputs;
    for (const job& work : jobs) inputs.push_back(work.input);
    // Sized in advance, so that each job writes its own element and the vector never grows while
    // threads use it; no lock is needed for it.
    std::vector<outcome> outcomes(jobs.size());
    const std::uint32_t thread_count = options.jobs != 0 ? options.jobs : available_cores();
    // There are never more workers than images, nor more than threads, so the division below gives
    // at least 1. Eight threads on 3 images make 3 workers with 2 band threads each; on a single
    // image all 8 go to its bands.
    const std::size_t workers = std::min<std::size_t>(thread_count, jobs.size());
    // Each image takes an equal share of the threads for its bands.
    const auto band_workers = static_cast<std::uint32_t>(thread_count / workers);
    progress bar(jobs.size(), !options.quiet && jobs.size() > 1 && ::isatty(STDERR_FILENO) == 1);

    const auto started = std::chrono::steady_clock::now();
    run_jobs(jobs.size(), thread_count, band_workers, [&](std::size_t i, band_runner& bands) {
        std::string note;
        outcomes[i] = scale_one(filters, options, jobs[i], inputs, budget, directory, bands, note);
        // --quiet drops the note but not the error, which finished() takes from the outcome.
        bar.finished(outcomes[i], options.quiet ? std::string() : note);
    });
    bar.close();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

    const std::size_t failed = static_cast<std::size_t>(
        std::count_if(outcomes.begin(), outcomes.end(), [](const outcome& o) { return o.code != exit_success; }));
    if (!options.quiet && jobs.size() > 1) {
        std::string summary = "scaled " + std::to_string(jobs.size() - failed) + " of " +
                              std::to_string(jobs.size()) + (jobs.size() == 1 ? " image" : " images") + " with " +
                              chain_name(options.work.chain);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, " in %.2f s", elapsed.count());
        summary += seconds;
        if (failed != 0) summary += ", " + std::to_string(failed) + " failed";
        report(command_name, summary);
    }
    // A partly failed batch has a code of its own. When everything failed, the code of the first
    // job in input order is returned, which for a single image is simply that image's own code.
    if (failed == 0) return exit_success;
    if (failed < jobs.size()) return exit_some_failed;
    return outcomes.front().code;
}

}  // namespace mervalo::tool
