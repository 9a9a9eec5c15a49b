#include "compare.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <new>

#include "animation.h"
#include "animation_output.h"
#include "band_threads.h"
#include "commands.h"
#include "gallery.h"
#include "input_file.h"
#include "memory_budget.h"
#include "output_file.h"
#include "png_io.h"
#include "render_png.h"
#include "upscale.h"

namespace mervalo::tool {
namespace {

constexpr option_spec compare_option_table[] = {
    {"output", 'o', "DIR", "the gallery's directory (required)"},
    {"zoom", 0, "N",
     "screen pixels per pixel of the original: 1, 2 or a multiple of every scale up to 1024 (6, 12, ... 1020 "
     "for 2x and 3x filters); by default the largest of those that keeps the original within about 400 screen pixels, "
     "at least 1"},
    {"edge", 0, "MODE",
     "what the filters see beyond the edges: clamp (the edge pixels repeated, the default), wrap, or "
     "'#RRGGBB'"},
    {"tile", 0, "WxH+X+Y", TILE_HELP},
    {"tile-gap", 0, "G", TILE_GAP_HELP},
    {"crop", 0, "WxH+X+Y",
     "render only this region of the input (the original shown is the region); the grid of --tile stays "
     "placed on the whole input, so cells the region cuts are cut cells"},
    {"palette", 0, "source", PALETTE_HELP},
    {"max-pixels", 0, "N", "refuse larger inputs (default " MERVALO_DEFAULT_MAX_PIXELS ")"},
    {"memory", 0, "BYTES",
     "the memory it may use, e.g. 2G (default: half of the physical memory); a larger input is refused"},
    {"jobs", 'j', "N", "threads that render and encode each result, in bands (default: the number of cores)"},
    {"compression", 0, "LEVEL", COMPRESSION_HELP},
    {"no-sync", 0, "", "do not flush each file to disk before it replaces the old one"},
};

constexpr command_spec compare_command = {
    "compare",
    "mervalo compare IN.png -o DIR [--zoom N] [--edge MODE]\n"
    "                        [--tile WxH+X+Y|auto] [--tile-gap G] [--crop WxH+X+Y]\n"
    "                        [--palette source] [--max-pixels N] [--memory BYTES]\n"
    "                        [-j N] [--compression LEVEL] [--no-sync]\n",
    "Renders IN.png with every filter and writes DIR/original.png, one PNG per\n"
    "filter (DIR/hq2x.png, DIR/super-2xsai.png, ...) and DIR/index.html, a\n"
    "gallery that shows them side by side with crisp pixels, each with its\n"
    "name, size and render time. In the page every view shows the same place:\n"
    "a drag, the wheel or the keys in one move all, two images can be shown\n"
    "side by side or flipped, and the zoom and the background can be chosen.\n"
    "DIR is created if needed. IN may be '-' for standard input. An animation\n"
    "(APNG, GIF or WebP) gives animations: the original and every result are\n"
    "APNGs of its frames and delays, which the gallery plays.\n",
    compare_option_table,
    "examples:\n"
    "  mervalo compare sprite.png -o gallery --zoom 18\n"
    "  mervalo compare skin.png -o gallery --tile 16x16+1+1 --tile-gap 1 --crop 52x52\n",
};

// The longest side the original is shown at by default, in screen pixels, when
// its size allows.
constexpr std::uint64_t default_display_width = 400;

struct compare_options {
    std::string input;
    std::string output_directory;
    std::optional<std::uint32_t> zoom;
    request work;  // the edges, grid, crop, palette and limits of every result; its chain one filter
    bool find_grid = false;  // --tile auto
    png_limits limits;
    std::uint32_t jobs = 0;
    png_compression compression = png_compression::standard;
    bool sync = true;
};

constexpr std::string_view command_name = compare_command.name;

// The longest number --zoom and --max-pixels take, in digits.
constexpr std::size_t count_digits = 12;

// The largest --zoom.
constexpr std::uint64_t max_zoom = 1024;

// Fills `options` from the arguments, --zoom as a choice for filters whose scales all divide `unit`;
// on failure returns false with `error`.
bool parse_compare_options(std::span<const std::string> args, std::uint32_t unit, compare_options& options,
                           std::string& error) {
    parsed_options parsed;
    if (!read_options(compare_command, args, parsed, error)) return false;
    if (parsed.operands.size() > 1) {
        error = "compare takes one input, got '" + parsed.operands[0] + "' and '" + parsed.operands[1] + "'";
        return false;
    }
    options.sync = !parsed.has("no-sync");
    if (const std::string* value = parsed.value("output")) options.output_directory = *value;
    if (const std::string* value = parsed.value("zoom")) {
        std::uint64_t zoom = 0;
        if (!parse_count(*value, count_digits, zoom) || zoom > max_zoom || (zoom > 2 && zoom % unit != 0)) {
            error = "--zoom expects 1, 2 or a multiple of " + std::to_string(unit) + " up to " +
                    std::to_string(max_zoom / unit * unit) + " (so that every result gets a whole zoom), got '" +
                    *value + "'";
            return false;
        }
        options.zoom = static_cast<std::uint32_t>(zoom);
    }
    if (const std::string* value = parsed.value("edge"); value && !parse_edge_option(*value, options.work.edges, error))
        return false;
    if (!parse_grid_options(parsed, options.work, options.find_grid, error)) return false;
    if (const std::string* value = parsed.value("crop"); value && !parse_crop_option(*value, options.work, error))
        return false;
    if (const std::string* value = parsed.value("palette");
        value && !parse_palette_option(*value, options.work.palette, error))
        return false;
    options.work.memory = default_memory_budget();
    if (const std::string* value = parsed.value("memory");
        value && !parse_memory_option(*value, options.work.memory, error))
        return false;
    if (const std::string* value = parsed.value("max-pixels");
        value && !parse_max_pixels_option(*value, count_digits, options.limits.max_pixels, error))
        return false;
    options.work.max_pixels = options.limits.max_pixels;
    options.jobs = available_cores();
    if (const std::string* value = parsed.value("jobs")) {
        std::uint64_t jobs = 0;
        if (!parse_count_option("--jobs", *value, count_digits, max_jobs, jobs, error)) return false;
        options.jobs = static_cast<std::uint32_t>(jobs);
    }
    if (const std::string* value = parsed.value("compression");
        value && !parse_compression_option(*value, options.compression, error))
        return false;
    if (parsed.operands.empty()) error = "no input image";
    else if (options.output_directory.empty()) error = "no output directory (-o DIR)";
    else options.input = parsed.operands.front();
    return error.empty();
}

// The smallest zoom at which every scale gets a whole zoom of its own.
std::uint32_t common_multiple_of_scales(std::span<const filter_info> filters) {
    std::uint32_t multiple = 1;
    for (const filter_info& filter : filters) multiple = std::lcm(multiple, filter.scale);
    return multiple;
}

// The zooms the gallery offers: 1, 2 and the multiples of `unit` (at which every result gets a
// whole zoom) up to `largest`.
std::vector<std::uint32_t> zoom_choices(std::uint32_t unit, std::uint32_t largest) {
    std::vector<std::uint32_t> zooms = {1, 2};
    for (std::uint32_t zoom = unit; zoom <= largest; zoom += unit)
        if (zoom > 2) zooms.push_back(zoom);
    return zooms;
}

// The largest choice that keeps the original's longer side within the default display width; 1
// for an image already wider.
std::uint32_t default_zoom(std::uint32_t unit, const image& source) {
    const std::uint64_t widest = std::max(source.width, source.height);
    std::uint32_t zoom = 1;
    for (const std::uint32_t choice : zoom_choices(unit, static_cast<std::uint32_t>(default_display_width)))
        if (choice * widest <= default_display_width) zoom = choice;
    return zoom;
}

// Creates the gallery's directory and makes sure that none of its files would
// replace the input; returns the exit code.
int prepare_directory(const std::filesystem::path& directory, std::span<const std::string> files,
                      const std::string& input) {
    std::error_code failure;
    std::filesystem::create_directories(directory, failure);
    if (failure) {
        report(command_name, directory.string() + ": cannot create the directory: " + failure.message());
        return exit_output;
    }
    for (const std::string& file : files) {
        if (same_file((directory / file).string(), input)) {
            report(command_name, (directory / file).string() + ": would overwrite the input");
            return exit_output;
        }
    }
    return exit_success;
}

// Why the input, `width` x `height` in a file of `held` bytes, cannot be rendered with every filter,
// each result on its own, within the limits; none when it can.
std::optional<refusal> refusal_for(std::span<const filter_info> filters, const compare_options& options,
                                   std::uint64_t width, std::uint64_t height, std::uint64_t held) {
    for (const filter_info& filter : filters) {
        request work = options.work;
        work.chain = {filter};
        if (std::optional<refusal> refused = check(work, width, height, options.jobs, held)) {
            if (refused->why == refusal::reason::over_memory) refused->message += " (--memory)";
            return refused;
        }
    }
    return std::nullopt;
}

// Reports a refusal of the input; returns the exit code: a grid or region that misses the image is
// a usage error.
int refused_input(const compare_options& options, const refusal& refused) {
    if (refused.why == refusal::reason::outside_image)
        return usage_error(command_name, options.input + ": " + refused.message + " (--tile, --crop)");
    report(command_name, options.input + ": " + refused.message);
    return exit_input;
}

// The grid --tile auto finds in `source` (the input, or an animation's first frame), checked again
// for every filter; returns the exit code.
int find_input_grid(std::span<const filter_info> filters, compare_options& options, const image& source,
                    std::uint64_t held) {
    if (!options.find_grid) return exit_success;
    std::string message;
    if (!apply_found_grid(source, options.work, message)) {
        report(command_name, options.input + ": " + message);
        return exit_input;
    }
    report(command_name, options.input + ": " + message);
    if (const std::optional<refusal> refused = refusal_for(filters, options, source.width, source.height, held))
        return refused_input(options, *refused);
    return exit_success;
}

// An animated input: checked by its frames before they are decoded into `frames`, `first` a copy of
// the first (a GIF or WebP of one frame is a still image, `first` alone); returns the exit code.
int read_animation(std::span<const filter_info> filters, compare_options& options, std::vector<std::uint8_t>& bytes,
                   image& first, std::optional<animation>& frames) {
    animation_size size;
    std::string error;
    if (!probe_animation(bytes, size, error) ||
        !frames_within_limit(size.frames, size.width, size.height, options.limits.max_pixels, error)) {
        report(command_name, options.input + ": " + error);
        return exit_input;
    }
    const std::uint64_t held = animation_held_bytes(request{}, size, bytes.size());
    if (const std::optional<refusal> refused = refusal_for(filters, options, size.width, size.height, held))
        return refused_input(options, *refused);
    if (options.work.palette == palette_mapping::nearest_source)
        return usage_error(command_name, options.input +
                                             ": --palette source maps to the palette of a still PNG, not of an animation");
    animation source;
    if (!decode_animation(bytes, options.limits.max_pixels, source, error)) {
        report(command_name, options.input + ": " + error);
        return exit_input;
    }
    if (source.animated) {
        first = source.frames.front().picture;
        frames = std::move(source);
    } else {
        first = std::move(source.frames.front().picture);
    }
    return find_input_grid(filters, options, first, held);
}

// Decodes the input after checking its stated size, and finds its grid for --tile auto; an animation
// goes to `frames`, with `source` its first frame. Returns the exit code.
int read_input(std::span<const filter_info> filters, compare_options& options, image& source,
               std::optional<animation>& frames) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!read_input_file(options.input, max_png_bytes(options.limits.max_pixels), bytes, error)) {
        report(command_name, options.input + ": " + error);
        return exit_input;
    }
    if (const file_kind kind = kind_of(bytes); kind == file_kind::apng || kind == file_kind::gif ||
                                               kind == file_kind::webp)
        return read_animation(filters, options, bytes, source, frames);
    // A file without a header is left to the decoder.
    if (const std::optional<png_size> size = stated_size(bytes))
        if (const std::optional<refusal> refused = refusal_for(filters, options, size->width, size->height, bytes.size()))
            return refused_input(options, *refused);
    if (!decode_png(bytes, options.limits, source, error)) {
        report(command_name, options.input + ": " + error);
        return exit_input;
    }
    if (options.work.palette == palette_mapping::nearest_source && source.palette.entries.empty())
        return usage_error(command_name, options.input + ": is not a palette PNG, so it has no palette for --palette source");
    return find_input_grid(filters, options, source, bytes.size());
}

// How one result was written, or why it was not.
struct result_outcome {
    int code = exit_success;
    std::string message;
    std::chrono::nanoseconds render_time{0};
};

result_outcome write_result(const plugin& filters, const request& work, const image& source, const std::string& path,
                            std::span<const std::string> inputs, png_compression level, band_runner& bands) {
    result_outcome outcome;
    streamed_output out;
    if (!out.open(path, inputs, outcome.message)) return {exit_output, outcome.message};
    try {
        render_png(filters, work, source, false, level, bands, out, &outcome.render_time);
    } catch (const std::bad_alloc&) {
        return {exit_input, "not enough memory to render with " + work.chain.front().name};
    }
    if (!out.commit(outcome.message)) return {exit_output, outcome.message};
    return outcome;
}

result_outcome write_original(const image& source, const std::string& path, std::span<const std::string> inputs,
                              png_compression level, band_runner& bands) {
    result_outcome outcome;
    std::vector<std::uint8_t> bytes;
    if (!encode_png(source, bytes, outcome.message, level, bands)) return {exit_output, path + ": " + outcome.message};
    if (!write_file_atomically(path, bytes, inputs, outcome.message)) return {exit_output, outcome.message};
    return outcome;
}

// An animation's frames written as an APNG (a PNG that plays, under the gallery's .png names).
result_outcome write_frames(const animation& frames, const std::string& path, std::span<const std::string> inputs,
                            png_compression level, band_runner& bands) {
    result_outcome outcome;
    std::vector<std::uint8_t> bytes;
    if (!encode_animation(frames, image_format::png, level, bands, bytes, outcome.message))
        return {exit_output, path + ": " + outcome.message};
    if (!write_file_atomically(path, bytes, inputs, outcome.message)) return {exit_output, outcome.message};
    return outcome;
}

result_outcome write_animated_result(const plugin& filters, const request& work, const animation& source,
                                     const std::string& path, std::span<const std::string> inputs,
                                     png_compression level, band_runner& bands) {
    try {
        const auto started = std::chrono::steady_clock::now();
        const animation result = render_animation(filters, work, source, bands);
        const auto rendered = std::chrono::steady_clock::now() - started;
        result_outcome outcome = write_frames(result, path, inputs, level, bands);
        outcome.render_time = std::chrono::duration_cast<std::chrono::nanoseconds>(rendered);
        return outcome;
    } catch (const std::bad_alloc&) {
        return {exit_input, "not enough memory to render with " + work.chain.front().name};
    }
}

// The frames of `source` cut to `region`.
animation cropped_frames(const animation& source, const pixel_region& region) {
    animation cropped{region.width, region.height, {}, source.plays, source.animated};
    for (const animation_frame& frame : source.frames)
        cropped.frames.push_back({region_of(frame.picture, region), frame.delay_ms});
    return cropped;
}

// The memory a result of `work` holds besides a frame's render: every rendered frame, and its file.
std::uint64_t animated_result_bytes(const request& work, const animation& source) {
    const std::uint64_t frame = 4 * std::uint64_t{source.width} * source.height * work.scale() * work.scale();
    return 2 * frame * source.frames.size();
}

}  // namespace

std::string gallery_file_name(const filter_info& filter) {
    std::string stem = command_line_name(filter);
    if (stem.empty() || stem == "original" || stem == "index") stem = "filter-" + std::to_string(filter.id);
    return stem + ".png";
}

int run_compare(const plugin& filters, std::span<const std::string> args) {
    if (asks_for_help(compare_command, args)) return print_help(compare_command);
    compare_options options;
    std::string error;
    const std::vector<filter_info>& rendered = filters.filters();
    const std::uint32_t unit = common_multiple_of_scales(rendered);
    if (!parse_compare_options(args, unit, options, error)) return usage_error(command_name, error);

    image whole;
    std::optional<animation> frames;  // an animation's, `whole` being its first
    if (const int code = read_input(rendered, options, whole, frames); code != exit_success) return code;
    // The original shown, and the size every result is made from: the region, under --crop.
    const image source = options.work.crop ? region_of(whole, *options.work.crop) : image{};
    const image& shown = options.work.crop ? source : whole;
    const std::optional<animation> shown_frames =
        frames && options.work.crop ? std::optional(cropped_frames(*frames, *options.work.crop)) : std::nullopt;
    set_flush_to_disk(options.sync);

    const std::filesystem::path directory = options.output_directory;
    std::vector<std::string> files = {"original.png"};
    for (const filter_info& filter : rendered) files.push_back(gallery_file_name(filter));
    files.push_back("index.html");
    if (const int code = prepare_directory(directory, files, options.input); code != exit_success) return code;

    const std::vector<std::string> inputs = {options.input};
    const std::uint32_t zoom = options.zoom.value_or(default_zoom(unit, shown));
    gallery_page page;
    page.zoom = zoom;
    page.zooms = zoom_choices(unit, std::max<std::uint32_t>(zoom, 8 * unit));
    page.title = options.input == "-" ? std::string("standard input")
                                      : std::filesystem::path(options.input).filename().string();
    page.images.push_back({"Original", files[0], shown.width, shown.height, 1, static_cast<double>(zoom), std::nullopt});
    // The original (job 0) and the results are made at once on the threads, as far as they fit the
    // memory together, each in bands on its share of them; a result is encoded band by band and
    // written as it is made.
    const std::size_t jobs = rendered.size() + 1;
    const auto band_workers = static_cast<std::uint32_t>(options.jobs / std::min<std::size_t>(options.jobs, jobs));
    memory_budget budget(options.work.memory);
    std::vector<result_outcome> outcomes(jobs);
    run_jobs(jobs, options.jobs, band_workers, [&](std::size_t job, band_runner& bands) {
        const std::string path = (directory / files[job]).string();
        if (job == 0) {
            outcomes[0] = !frames ? write_original(shown, path, inputs, options.compression, bands)
                                  : write_frames(shown_frames ? *shown_frames : *frames, path, inputs,
                                                 options.compression, bands);
            return;
        }
        request work = options.work;
        work.chain = {rendered[job - 1]};
        const std::uint64_t held = frames ? animated_result_bytes(work, *frames) : 0;
        const memory_budget::share share(budget, held + needed_bytes(work, whole.width, whole.height, bands.workers()));
        outcomes[job] = !frames ? write_result(filters, work, whole, path, inputs, options.compression, bands)
                                : write_animated_result(filters, work, *frames, path, inputs, options.compression,
                                                        bands);
    });
    for (const result_outcome& outcome : outcomes) {
        if (outcome.code == exit_success) continue;
        report(command_name, outcome.code == exit_input ? options.input + ": " + outcome.message : outcome.message);
        return outcome.code;
    }
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        const filter_info& filter = rendered[i];
        page.images.push_back({filter.name, files[i + 1], shown.width * filter.scale, shown.height * filter.scale,
                               filter.scale, static_cast<double>(zoom) / filter.scale, outcomes[i + 1].render_time});
    }

    const std::string html = gallery_html(page);
    const std::string index = (directory / files.back()).string();
    const auto* html_bytes = reinterpret_cast<const std::uint8_t*>(html.data());
    if (!write_file_atomically(index, {html_bytes, html.size()}, inputs, error)) {
        report(command_name, error);
        return exit_output;
    }
    if (std::printf("%s\n", index.c_str()) < 0 || std::fflush(stdout) != 0) {
        report(command_name, std::string("cannot write to standard output: ") + std::strerror(errno));
        return exit_output;
    }
    return exit_success;
}

}  // namespace mervalo::tool
