/*
 * Turns one PNG into a gallery: the input is read, checked against the memory budget and decoded,
 * then rendered with one filter after another, and the HTML page is written once all pictures have
 * their files. run_compare drives this and turns failures into exit codes. One zoom ties the page
 * together: it is a multiple of all filter scales, so zoom divided by scale is whole and the
 * pictures appear equally large. The budget check counts on only one result being held at a time.
 */
#include "compare.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <stdexcept>

#include "commands.h"
#include "input_file.h"
#include "memory_budget.h"
#include "output_file.h"
#include "png_io.h"
#include "upscale.h"

namespace mervalo::tool {
namespace {

constexpr const char* compare_usage =
    "usage: mervalo compare IN.png -o DIR [--zoom N] [--edge MODE] [--max-pixels N] [--memory BYTES]\n"
    "\n"
    "Renders IN.png with every filter and writes DIR/original.png, one PNG per\n"
    "filter (DIR/hq2x.png, DIR/super-2xsai.png, ...) and DIR/index.html, a\n"
    "gallery that shows them side by side with crisp pixels, each with its\n"
    "name, size and render time. DIR is created if needed. IN may be '-' for\n"
    "standard input.\n"
    "\n"
    "options:\n"
    "  -o, --output DIR   the gallery's directory (required)\n"
    "  --zoom N           screen pixels per pixel of the original, a multiple\n"
    "                     of every scale (6 for 2x and 3x filters); by default\n"
    "                     the largest that keeps the original within about 400\n"
    "                     screen pixels, and at least that multiple\n"
    "  --edge MODE        what the filters see beyond the edges: clamp (the\n"
    "                     edge pixels repeated, the default), wrap, or '#RRGGBB'\n"
    "  --max-pixels N     refuse larger inputs (default 67108864)\n"
    "  --memory BYTES     the memory it may use, e.g. 2G (default: half of the\n"
    "                     physical memory); a larger input is refused\n"
    "  --no-sync          do not flush each file to disk before it replaces the old one\n"
    "  -h, --help         this text\n"
    "\n"
    "example:\n"
    "  mervalo compare sprite.png -o gallery --zoom 18\n";

// The longest side the original is shown at by default, in screen pixels, when
// its size allows.
constexpr std::uint64_t default_display_width = 400;

struct compare_options {
    std::string input;
    std::string output_directory;
    // Empty unless --zoom is given; the default depends on the decoded size, so run_compare works
    // it out later.
    std::optional<std::uint32_t> zoom;
    edge_policy edges;
    png_limits limits;
    std::uint64_t memory = default_memory_budget();
    bool sync = true;
};

constexpr std::string_view command_name = "compare";

// The longest number --zoom and --max-pixels take, in digits.
constexpr std::size_t count_digits = 12;

// Fills `options` from the arguments; on failure returns false with `error`.
bool parse_compare_options(std::span<const std::string> args, compare_options& options, std::string& error) {
    bool have_input = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takes_value = arg == "-o" || arg == "--output" || arg == "--zoom" || arg == "--edge" ||
                                 arg == "--max-pixels" || arg == "--memory";
        if (arg == "--no-sync") {
            options.sync = false;
            continue;
        }
        if (!takes_value) {
            // A lone '-' is one character long, so it passes this test and becomes the input.
            if (arg.size() > 1 && arg[0] == '-') {
                error = "unknown option '" + arg + "'";
                return false;
            }
            if (have_input) {
                error = "compare takes one input, got '" + options.input + "' and '" + arg + "'";
                return false;
            }
            options.input = arg;
            have_input = true;
            continue;
        }
        // The loop steps by one argument only, so option_value has to move i onto the value, or it
        // would be taken for the input.
        const std::optional<std::string> value = option_value(args, i, error);
        if (!value) return false;
        if (arg == "-o" || arg == "--output") {
            options.output_directory = *value;
        } else if (arg == "--zoom") {
            std::uint64_t zoom = 0;
            if (!parse_count_option("--zoom", *value, count_digits, 1024, zoom, error)) return false;
            options.zoom = static_cast<std::uint32_t>(zoom);
        } else if (arg == "--edge") {
            if (!parse_edge_option(*value, options.edges, error)) return false;
        } else if (arg == "--memory") {
            if (!parse_memory_option(*value, options.memory, error)) return false;
        } else {
            if (!parse_max_pixels_option(*value, count_digits, options.limits.max_pixels, error)) return false;
        }
    }
    // With both missing, only the input is reported. The result is read from error, so the caller
    // must pass it in empty.
    if (!have_input) error = "no input image";
    else if (options.output_directory.empty()) error = "no output directory (-o DIR)";
    return error.empty();
}

// The smallest zoom at which every scale gets a whole zoom of its own.
std::uint32_t common_multiple_of_scales(std::span<const filter_info> filters) {
    // Starts at 1, which is also the result for an empty filter list, so run_compare can always
    // divide by it. Scales 2, 3 and 4 take it through 2 and 6 to 12.
    std::uint32_t multiple = 1;
    for (const filter_info& filter : filters) multiple = std::lcm(multiple, filter.scale);
    return multiple;
}

// Fits as many whole units as possible into the display size along the longer side, which must not
// be zero. For a 16 x 16 source and unit 6, 400 / 96 gives 4 steps and a zoom of 24, so 384 screen
// pixels; a side of 100 gives 400 / 600 = 0, raised to 1, and a zoom of 6.
std::uint32_t default_zoom(std::uint32_t unit, const image& source) {
    const std::uint64_t widest = std::max(source.width, source.height);
    const std::uint64_t steps = std::max<std::uint64_t>(1, default_display_width / (unit * widest));
    return static_cast<std::uint32_t>(steps * unit);
}

// Rounds to three decimals: 1234567 ns becomes 1.235 ms. Even the largest 64-bit count of
// nanoseconds fits the buffer.
std::string format_duration(std::chrono::nanoseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", std::chrono::duration<double, std::milli>(time).count());
    return text;
}

// Makes a file name usable in a URL: each byte outside the unreserved ASCII set becomes % and two
// hex digits, so a space turns into %20. A slash is encoded too, so pass a single name, not a
// path.
std::string percent_encoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

// Placed inside the page, so no stylesheet file is needed. A browser uses the last image-rendering
// value it understands, which makes crisp-edges the fallback for pixelated. The conic gradient is
// a checkerboard that shows through transparent pixels.
constexpr const char* gallery_style = R"(body { margin: 1.5rem; background: #202124; color: #e8eaed; font: 15px/1.4 sans-serif; }
h1 { font-size: 1.3rem; font-weight: normal; margin: 0 0 0.3rem; }
p { margin: 0 0 1.2rem; color: #9aa0a6; }
.gallery { display: flex; flex-wrap: wrap; gap: 1.5rem; align-items: flex-start; }
figure { margin: 0; }
img { display: block; image-rendering: crisp-edges; image-rendering: pixelated;
      background: repeating-conic-gradient(#6b6b6b 0 25%, #8a8a8a 0 50%) 0 0 / 16px 16px; }
figcaption { margin-top: 0.4rem; }
.name { font-weight: bold; }
.details { color: #9aa0a6; font-size: 0.85rem; }
)";

// The file holds the picture at its own size; the width and height attributes make the browser
// enlarge it by picture.zoom.
void append_figure(std::string& html, const gallery_image& picture) {
    const std::uint64_t shown_width = std::uint64_t{picture.width} * picture.zoom;
    const std::uint64_t shown_height = std::uint64_t{picture.height} * picture.zoom;
    html += "<figure>\n<img src=\"" + html_escaped(percent_encoded(picture.file)) + "\" width=\"" +
            std::to_string(shown_width) + "\" height=\"" + std::to_string(shown_height) + "\" alt=\"" +
            html_escaped(picture.name) + "\">\n";
    html += "<figcaption><span class=\"name\">" + html_escaped(picture.name) + "</span><br>\n";
    html += "<span class=\"details\">" + std::to_string(picture.scale) + "x, " + std::to_string(picture.width) +
            " &times; " + std::to_string(picture.height) + " px, shown at " + std::to_string(picture.zoom) +
            "&times;";
    if (picture.render_time) html += ", " + format_duration(*picture.render_time);
    html += "</span></figcaption>\n</figure>\n";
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
        if (input != "-" && same_file(input, (directory / file).string())) {
            report(command_name, (directory / file).string() + ": would overwrite the input");
            return exit_output;
        }
    }
    return exit_success;
}

// Whether rendering the input with the filter that needs most fits the memory budget; false with
// `error` when it does not (inputs without a readable header are left to the decoder).
bool fits_budget(std::span<const filter_info> filters, const compare_options& options,
                 std::span<const std::uint8_t> bytes, std::string& error) {
    const std::optional<png_size> size = stated_size(bytes);
    // Lets decode_png, which gets the same limits, judge inputs with no stated size or too many
    // pixels.
    if (!size || std::uint64_t{size->width} * size->height > options.limits.max_pixels) return true;
    std::uint64_t needed = 0;
    // Results are rendered one at a time, so the largest single need counts and not the sum. The
    // encoded bytes are added because they are still held while the image is decoded.
    for (const filter_info& filter : filters)
        needed = std::max(needed, bytes.size() + peak_bytes({&filter, 1}, size->width, size->height));
    if (needed <= options.memory) return true;
    error = std::to_string(size->width) + "x" + std::to_string(size->height) + " needs about " +
            format_bytes(needed) + " for its largest result, over the memory budget of " +
            format_bytes(options.memory) + " (--memory)";
    return false;
}

}  // namespace

// Serves element content as well as quoted attribute values. The input is passed over once, so the
// ampersand of an entity just added is not escaped again.
std::string html_escaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string gallery_html(const gallery_page& page) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       html_escaped(page.title) + " &middot; mervalo</title>\n<style>\n" + gallery_style +
                       "</style>\n</head>\n<body>\n<h1>" + html_escaped(page.title) + "</h1>\n";
    html += "<p>Every image is shown at the same size on screen, each at a whole zoom, with its pixels kept "
            "square. Render times are for one render of the whole image.</p>\n<div class=\"gallery\">\n";
    for (const gallery_image& picture : page.images) append_figure(html, picture);
    html += "</div>\n</body>\n</html>\n";
    return html;
}

// Lowercases ASCII letters, keeps digits and turns each run of other characters into one hyphen,
// with none at either end: "2xSaI (Fast)" becomes 2xsai-fast.png. The explicit ranges keep the
// result independent of the locale.
std::string gallery_file_name(const filter_info& filter) {
    std::string stem;
    for (char c : filter.name) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            stem += c;
        } else if (c >= 'A' && c <= 'Z') {
            stem += static_cast<char>(c - 'A' + 'a');
        } else if (!stem.empty() && stem.back() != '-') {
            stem += '-';
        }
    }
    while (!stem.empty() && stem.back() == '-') stem.pop_back();
    // A name without ASCII letters or digits leaves nothing, and "original" would claim the file
    // of the unfiltered picture; such names fall back to the filter's id, so id 7 gives
    // filter-7.png.
    if (stem.empty() || stem == "original" || stem == "index") stem = "filter-" + std::to_string(filter.id);
    return stem + ".png";
}

int run_compare(const plugin& filters, std::span<const std::string> args) {
    if (asks_for_help(args)) return print_help(compare_usage);
    compare_options options;
    std::string error;
    if (!parse_compare_options(args, options, error)) return usage_error(command_name, error, compare_usage);
    const std::vector<filter_info>& rendered = filters.filters();
    const std::uint32_t unit = common_multiple_of_scales(rendered);
    // With scales 2 and 3 the unit is 6: a zoom of 8 would give the 3x result 8 / 3 = 2, and it
    // would appear smaller than the others.
    if (options.zoom && *options.zoom % unit != 0) {
        report(command_name,
               "--zoom must be a multiple of " + std::to_string(unit) + " so that every result gets a whole zoom");
        return exit_usage;
    }

    image source;
    std::vector<std::uint8_t> bytes;
    // The order matters: the budget check needs only the stated size, so it comes before the
    // pixels are decoded. The first step to fail leaves its message in error.
    if (!read_input_file(options.input, max_png_bytes(options.limits.max_pixels), bytes, error) ||
        !fits_budget(rendered, options, bytes, error) || !decode_png(bytes, options.limits, source, error)) {
        report(command_name, options.input + ": " + error);
        return exit_input;
    }
    // Swapping with an empty vector gives the encoded input's memory back before rendering, where
    // clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(bytes);
    set_flush_to_disk(options.sync);

    const std::filesystem::path directory = options.output_directory;
    // The order is relied on below: the original at 0, the filter with index i at i + 1, the page
    // last.
    std::vector<std::string> files = {"original.png"};
    for (const filter_info& filter : rendered) files.push_back(gallery_file_name(filter));
    files.push_back("index.html");
    if (const int code = prepare_directory(directory, files, options.input); code != exit_success) return code;

    std::vector<std::string> inputs;
    if (options.input != "-") inputs.push_back(options.input);
    // Encodes and writes one picture and reports a failure itself, so callers only return the exit
    // code. It reuses bytes as its buffer and empties it after the write, leaving that memory to
    // the next render.
    const auto write_png = [&](const image& picture, const std::string& file) {
        const std::string path = (directory / file).string();
        if (!encode_png(picture, bytes, error)) {
            report(command_name, path + ": " + error);
            return false;
        }
        const bool written = write_file_atomically(path, bytes, inputs, error);
        if (!written) report(command_name, error);
        std::vector<std::uint8_t>().swap(bytes);
        return written;
    };

    const std::uint32_t zoom = options.zoom.value_or(default_zoom(unit, source));
    gallery_page page;
    page.title = options.input == "-" ? std::string("standard input")
                                      : std::filesystem::path(options.input).filename().string();
    page.images.push_back({"Original", files[0], source.width, source.height, 1, zoom, std::nullopt});
    if (!write_png(source, files[0])) return exit_output;
    // Each result is written and freed before the next is rendered.
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        const filter_info& filter = rendered[i];
        // Only upscale lies between the two clock readings; encoding and writing are left out of
        // the time shown.
        const auto start = std::chrono::steady_clock::now();
        image picture;
        try {
            picture = upscale(filters, filter, source, options.edges);
        } catch (const std::exception&) {
            report(command_name, options.input + ": too large to render with " + filter.name);
            return exit_input;
        }
        const auto time = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        // Equal size on screen: at zoom 24 a source 16 pixels wide takes 16 * 24 = 384, and its 3x
        // result takes 48 * 8 = 384.
        page.images.push_back({filter.name, files[i + 1], picture.width, picture.height, filter.scale,
                               zoom / filter.scale, time});
        if (!write_png(picture, files[i + 1])) return exit_output;
    }

    // Built after the loop because it needs all sizes and render times; as the last file written,
    // the page refers only to pictures already in place.
    const std::string html = gallery_html(page);
    const std::string index = (directory / files.back()).string();
    const auto* html_bytes = reinterpret_cast<const std::uint8_t*>(html.data());
    if (!write_file_atomically(index, {html_bytes, html.size()}, inputs, error)) {
        report(command_name, error);
        return exit_output;
    }
    // printf may only fill a buffer, so the flush is what brings out a write error.
    if (std::printf("%s\n", index.c_str()) < 0 || std::fflush(stdout) != 0) {
        report(command_name, std::string("cannot write to standard output: ") + std::strerror(errno));
        return exit_output;
    }
    return exit_success;
}

}  // namespace mervalo::tool
