/*
 * Recognises PNG, APNG, GIF and WebP data by its leading bytes and passes it to the matching
 * codec, for probing as for decoding. Whatever the source, a decoded animation ends as frames of
 * 32-bit pixels with alpha in the top byte and one alpha flag shared by all its frames. Encoding
 * goes the other way, from the requested format to a codec. The compositor turns partial frames
 * into full canvases; it keeps the canvas and the last patch's disposal between calls, so patches
 * must be added in display order.
 */
#include "animation.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>

#include "animation_codecs.h"

namespace mervalo::tool {
namespace {

constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct format_entry {
    image_format format;
    std::string_view name;
};

// Serves lookups in both directions; the names must stay lower case, because format_named lowers
// its argument before comparing.
constexpr format_entry formats[] = {
    {image_format::png, "png"}, {image_format::apng, "apng"}, {image_format::gif, "gif"}, {image_format::webp, "webp"}};

std::string lowercase(std::string_view text) {
    std::string lower(text);
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char above 127 could become.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The 8-bit channel at `shift` of `source` drawn over `below`, weighted by their alphas, rounded.
std::uint32_t channel_over(std::uint32_t source, std::uint32_t below, int shift, std::uint32_t source_alpha,
                           std::uint32_t below_weight, std::uint32_t alpha) {
    const std::uint32_t s = source >> shift & 0xFF, b = below >> shift & 0xFF;
    // Adding half the divisor rounds to nearest: 200 at weight 128 over 100 at weight 127 gives
    // (25600 + 12700 + 127) / 255 = 150. The two weights add up to `alpha`, so the quotient stays
    // within 255 and cannot spill into the next channel.
    return (s * source_alpha + b * below_weight + alpha / 2) / alpha << shift;
}

// `source` drawn over `below`, neither premultiplied.
std::uint32_t drawn_over(std::uint32_t source, std::uint32_t below) {
    const std::uint32_t source_alpha = source >> 24;
    if (source_alpha == 0xFF) return source;
    // Also keeps the division in channel_over from meeting a zero alpha, as every pixel past this
    // point has a source alpha of at least 1.
    if (source_alpha == 0) return below;
    // What shows through of the pixel below: alpha 128 over alpha 128 leaves 128 * 127 / 255 = 63,
    // for a total of 191. The total cannot exceed 255.
    const std::uint32_t below_weight = (below >> 24) * (255 - source_alpha) / 255;
    const std::uint32_t alpha = source_alpha + below_weight;
    return alpha << 24 | channel_over(source, below, 16, source_alpha, below_weight, alpha) |
           channel_over(source, below, 8, source_alpha, below_weight, alpha) |
           channel_over(source, below, 0, source_alpha, below_weight, alpha);
}

// Marks every frame with alpha when any pixel of the animation is not opaque.
void settle_alpha(animation& frames) {
    const bool alpha = has_transparency(frames);
    for (animation_frame& frame : frames.frames) {
        frame.picture.has_alpha = alpha;
        frame.picture.palette = {};
    }
}

bool decode_still_png(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels, animation& out,
                      std::string& error) {
    image picture;
    if (!decode_png(bytes, png_limits{max_pixels}, picture, error)) return false;
    out.width = picture.width;
    out.height = picture.height;
    // A still is one frame of zero duration; the cleared `animated` flag is what later lets
    // encode_animation write it as a plain PNG.
    out.plays = 1;
    out.animated = false;
    // The picture is moved away here, so its sizes have to be read before this.
    out.frames.push_back({std::move(picture), 0});
    return true;
}

}  // namespace

// Each length check comes before its comparison, so empty or short input is unknown rather than
// read past its end. PNG and APNG share a signature and differ only by the animation control.
file_kind kind_of(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= sizeof png_signature && std::equal(std::begin(png_signature), std::end(png_signature), bytes.begin()))
        return holds_animation_control(bytes) ? file_kind::apng : file_kind::png;
    if (bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0))
        return file_kind::gif;
    // Bytes 4 to 7 hold the RIFF chunk size and are not compared.
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
        return file_kind::webp;
    return file_kind::unknown;
}

std::string_view format_name(image_format format) {
    for (const format_entry& entry : formats)
        if (entry.format == format) return entry.name;
    return {};
}

std::optional<image_format> format_named(std::string_view name) {
    const std::string lower = lowercase(name);
    for (const format_entry& entry : formats)
        if (entry.name == lower) return entry.format;
    return std::nullopt;
}

std::optional<image_format> format_of_path(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.find_last_of('.');
    // Only the part after the last slash counts, so "frames.v2/out" has no extension and means
    // PNG, as does ".gif", whose only dot leads the name. "a.GIF" is gif, while "a.jpg" and "a."
    // give nothing.
    if (dot == std::string_view::npos || dot == 0) return image_format::png;
    return format_named(file.substr(dot + 1));
}

std::string_view written_formats() { return "png, apng, gif or webp"; }

bool probe_animation(std::span<const std::uint8_t> bytes, animation_size& size, std::string& error) {
    switch (kind_of(bytes)) {
        case file_kind::png:
            if (const std::optional<png_size> stated = stated_size(bytes)) {
                size = {stated->width, stated->height, 1};
                return true;
            }
            error = "corrupt PNG: no header";
            return false;
        case file_kind::apng: return probe_apng(bytes, size, error);
        case file_kind::gif: return probe_gif(bytes, size, error);
        case file_kind::webp: return probe_webp(bytes, size, error);
        case file_kind::unknown: break;
    }
    error = "not a PNG, GIF or WebP file";
    return false;
}

bool decode_animation(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels, animation& out,
                      std::string& error) {
    out = {};
    bool decoded = false;
    switch (kind_of(bytes)) {
        case file_kind::png: decoded = decode_still_png(bytes, max_pixels, out, error); break;
        case file_kind::apng: decoded = decode_apng(bytes, max_pixels, out, error); break;
        case file_kind::gif: decoded = decode_gif(bytes, max_pixels, out, error); break;
        case file_kind::webp: decoded = decode_webp(bytes, max_pixels, out, error); break;
        case file_kind::unknown: error = "not a PNG, GIF or WebP file"; break;
    }
    if (!decoded) return false;
    // Runs once all frames are there, since one translucent pixel in any of them sets the flag for
    // all; frames from the compositor arrive marked with alpha whatever they hold.
    settle_alpha(out);
    return true;
}

bool encode_animation(const animation& frames, image_format format, png_compression level, band_runner& bands,
                      std::vector<std::uint8_t>& bytes, std::string& error) {
    switch (format) {
        case image_format::png:
            // A still needs at least one frame here. An animation asked for as PNG is written as
            // APNG, so its other frames are not dropped.
            if (!frames.animated) return encode_png(frames.frames.front().picture, bytes, error, level, bands);
            return encode_apng(frames, level, bands, bytes, error);
        case image_format::apng: return encode_apng(frames, level, bands, bytes, error);
        case image_format::gif: return encode_gif(frames, bytes, error);
        case image_format::webp: return encode_webp(frames, level, bands, bytes, error);
    }
    return false;
}

bool has_transparency(const animation& frames) {
    for (const animation_frame& frame : frames.frames)
        for (const std::uint32_t pixel : frame.picture.pixels)
            if (pixel >> 24 != 0xFF) return true;
    return false;
}

std::optional<std::vector<std::uint32_t>> distinct_colours(const animation& frames, std::size_t limit) {
    std::vector<std::uint32_t> colours;
    std::unordered_set<std::uint32_t> seen;
    // Pixel art runs in rows of one colour: a pixel like the one before is not looked up.
    std::optional<std::uint32_t> last;
    for (const animation_frame& frame : frames.frames)
        for (const std::uint32_t pixel : frame.picture.pixels) {
            // Fully transparent pixels count as one colour whatever their hidden channels hold:
            // 0x00FF0000 and 0 are the same entry.
            const std::uint32_t colour = pixel >> 24 == 0 ? 0 : pixel;
            // `last` starts empty and equals no colour, so the first pixel is looked up even when
            // it is 0.
            if (colour == last) continue;
            last = colour;
            if (!seen.insert(colour).second) continue;
            // Checked only for a new colour: with a limit of 256, exactly 256 colours are
            // returned, in order of first appearance, and the 257th ends the search.
            if (colours.size() == limit) return std::nullopt;
            colours.push_back(colour);
        }
    return colours;
}

bool frames_within_limit(std::uint64_t frames, std::uint32_t width, std::uint32_t height, std::uint64_t max_pixels,
                         std::string& error) {
    const std::uint64_t canvas = std::uint64_t{width} * height;
    if (canvas == 0) {
        error = "the canvas has no pixels";
        return false;
    }
    // Dividing avoids the overflow that frames * canvas could cause, and needs the zero check
    // above. For 320x240 and a limit of 67108864 the quotient is 873, so 873 frames pass and 874
    // do not.
    if (frames <= max_pixels / canvas) return true;
    error = std::to_string(frames) + (frames == 1 ? " frame of " : " frames of ") + std::to_string(width) + "x" +
            std::to_string(height) + (frames == 1 ? " pixels is" : " pixels are") + " over the limit of " +
            std::to_string(max_pixels) + " pixels";
    return false;
}

std::string outside_canvas(std::uint64_t frame, std::uint64_t x, std::uint64_t y, std::uint64_t width,
                           std::uint64_t height, std::uint32_t canvas_width, std::uint32_t canvas_height) {
    // An empty result means the frame fits. The sums are 64-bit, so 32-bit positions and sizes
    // cannot wrap; on a 320 wide canvas, x 300 with width 20 fits and width 21 does not.
    if (width != 0 && height != 0 && x + width <= canvas_width && y + height <= canvas_height) return {};
    return "frame " + std::to_string(frame) + " (" + std::to_string(width) + "x" + std::to_string(height) + " at " +
           std::to_string(x) + "," + std::to_string(y) + ") lies outside the " + std::to_string(canvas_width) + "x" +
           std::to_string(canvas_height) + " canvas";
}

frame_compositor::frame_compositor(std::uint32_t width, std::uint32_t height, animation& out)
    : out_(out), canvas_(std::size_t{width} * height, 0) {
    out_.width = width;
    out_.height = height;
}

// The previous patch's disposal is applied at the start of the next call, because its frame had to
// be stored with the patch still visible. Patches are not clipped: the caller must ensure that
// each lies inside the canvas, or rows are written out of bounds.
void frame_compositor::add(const frame_patch& patch) {
    const std::size_t width = out_.width;
    const auto for_each_row = [&](const rectangle& area, auto&& act) {
        for (std::uint32_t row = 0; row < area.height; ++row) act(row, canvas_.data() + (area.y + row) * width + area.x);
    };
    if (last_disposal_ == frame_disposal::background)
        for_each_row(last_, [&](std::uint32_t, std::uint32_t* line) { std::fill_n(line, last_.width, 0u); });
    else if (last_disposal_ == frame_disposal::previous)
        canvas_.swap(before_);
    const image& picture = *patch.picture;
    last_ = {patch.x, patch.y, picture.width, picture.height};
    last_disposal_ = patch.disposal;
    // Saved before this patch is drawn, so that the next call can swap the untouched canvas back.
    // The stale canvas which that swap leaves in `before_` is overwritten here before it can be
    // used again.
    if (last_disposal_ == frame_disposal::previous) before_ = canvas_;
    for_each_row(last_, [&](std::uint32_t row, std::uint32_t* line) {
        const std::uint32_t* source = picture.pixels.data() + std::size_t{row} * picture.width;
        // Without blending, transparent source pixels replace what was there instead of letting it
        // show through.
        if (!patch.blend_over) std::copy_n(source, picture.width, line);
        else
            for (std::uint32_t x = 0; x < picture.width; ++x) line[x] = drawn_over(source[x], line[x]);
    });
    // Each frame gets its own copy of the whole canvas, as later patches go on changing it.
    out_.frames.push_back({image{out_.width, out_.height, canvas_, true, {}}, patch.delay_ms});
}

}  // namespace mervalo::tool
