// GIF through giflib, record by record, so that every frame is checked before its pixels are
// allocated (giflib's whole-file reader would allocate each as the file states it).
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

#include "animation_codecs.h"

namespace mervalo::tool {
namespace {

// The largest canvas side GIF stores.
constexpr std::uint32_t max_gif_side = 0xFFFF;

// What giflib reads from, reached through UserData. It only views the bytes, so they must outlive
// the walk.
struct memory_reader {
    std::span<const std::uint8_t> bytes;
    // Stays within bytes.size() because each read is cut to what is left, so the subtraction in
    // read_from_memory cannot wrap.
    std::size_t at = 0;
};

// Near the end it hands over fewer bytes than asked for and returns that smaller count, which
// giflib reports as a read error; this is how a truncated file is noticed.
int read_from_memory(GifFileType* gif, GifByteType* out, int size) {
    auto& reader = *static_cast<memory_reader*>(gif->UserData);
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(size, 0)), reader.bytes.size() - reader.at);
    std::memcpy(out, reader.bytes.data() + reader.at, count);
    reader.at += count;
    return static_cast<int>(count);
}

// Frees the handle on every way out of a walk. A deleter has nobody to report to, so the code from
// closing is dropped.
struct gif_closer {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

// GifErrorString returns null for a code it does not know, and a std::string must not be built
// from null.
std::string gif_failure(int code) {
    const char* text = GifErrorString(code);
    return std::string("corrupt GIF: ") + (text != nullptr ? text : "unreadable");
}

frame_disposal disposal_of(int mode) {
    switch (mode) {
        case DISPOSE_BACKGROUND: return frame_disposal::background;
        case DISPOSE_PREVIOUS: return frame_disposal::previous;
        // Unspecified, "do not dispose" and the reserved modes all end up here.
        default: return frame_disposal::none;
    }
}

// The rows of an interlaced image in the order the file stores them.
std::vector<std::uint32_t> stored_row_order(std::uint32_t height, bool interlaced) {
    std::vector<std::uint32_t> rows;
    if (!interlaced) {
        for (std::uint32_t y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    // The four interlace passes. For 10 rows they give 0 8, then 4, then 2 6, then 1 3 5 7 9, so
    // each row comes exactly once.
    static constexpr std::uint32_t first[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (std::uint32_t y = first[pass]; y < height; y += step[pass]) rows.push_back(y);
    return rows;
}

// Walks a GIF's records: counts its frames into `size`, and when `out` is given decodes and
// composites them.
class gif_walk {
public:
    gif_walk(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels, animation* out)
        : reader_{bytes}, max_pixels_(max_pixels), out_(out) {}

    // Opens the GIF and handles one record after another until the terminator. A file that stops
    // before its terminator fails, even when whole frames came first.
    bool run(animation_size& size, std::string& error) {
        int code = 0;
        gif_.reset(DGifOpen(&reader_, read_from_memory, &code));
        if (!gif_) return fail(gif_failure(code), error);
        size.width = static_cast<std::uint32_t>(std::max(gif_->SWidth, 0));
        size.height = static_cast<std::uint32_t>(std::max(gif_->SHeight, 0));
        if (size.width == 0 || size.height == 0) return fail("corrupt GIF: the canvas has no pixels", error);
        // A GIF without a loop extension plays once; read_extension overwrites this when it finds
        // one.
        if (out_) out_->plays = 1;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR) return fail(gif_failure(gif_->Error), error);
            if (type == TERMINATE_RECORD_TYPE) break;
            const bool done = type == IMAGE_DESC_RECORD_TYPE ? read_image(size, error)
                              : type == EXTENSION_RECORD_TYPE ? read_extension(error)
                                                              : fail("corrupt GIF: unknown record", error);
            if (!done) return false;
        }
        if (size.frames == 0) return fail("corrupt GIF: no image in it", error);
        return true;
    }

private:
    bool fail(std::string message, std::string& error) {
        error = std::move(message);
        return false;
    }

    // Handles one image record. The order matters: the frame is counted, checked against the
    // canvas and against the pixel limit, and only then is memory taken for it. Without `out_` its
    // data is skipped instead.
    bool read_image(animation_size& size, std::string& error) {
        if (DGifGetImageDesc(gif_.get()) == GIF_ERROR) return fail(gif_failure(gif_->Error), error);
        const GifImageDesc& desc = gif_->Image;
        // Counted before the checks, so that the first image is number 1 in them.
        ++size.frames;
        const std::string outside = outside_canvas(size.frames, static_cast<std::uint64_t>(std::max(desc.Left, 0)),
                                                   static_cast<std::uint64_t>(std::max(desc.Top, 0)),
                                                   static_cast<std::uint64_t>(std::max(desc.Width, 0)),
                                                   static_cast<std::uint64_t>(std::max(desc.Height, 0)), size.width,
                                                   size.height);
        if (!outside.empty()) return fail("corrupt GIF: " + outside, error);
        if (!out_) return skip_image_data(error);
        if (!frames_within_limit(size.frames, size.width, size.height, max_pixels_, error)) return false;
        // The canvas too is allocated only once the first frame is within the limit.
        if (!compositor_) compositor_.emplace(size.width, size.height, *out_);
        // A frame's own colour table takes precedence over the one shared by the whole file.
        const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap;
        if (colours == nullptr || colours->Colors == nullptr) return fail("corrupt GIF: an image without colours", error);
        image patch{static_cast<std::uint32_t>(desc.Width), static_cast<std::uint32_t>(desc.Height), {}, true, {}};
        patch.pixels.resize(std::size_t{patch.width} * patch.height);
        std::vector<GifPixelType> line(patch.width);
        // giflib delivers lines in stored order; `y` says which row of the patch each one belongs
        // to.
        for (const std::uint32_t y : stored_row_order(patch.height, desc.Interlace)) {
            if (DGifGetLine(gif_.get(), line.data(), desc.Width) == GIF_ERROR)
                return fail(gif_failure(gif_->Error), error);
            std::uint32_t* row = patch.pixels.data() + std::size_t{y} * patch.width;
            for (std::uint32_t x = 0; x < patch.width; ++x) {
                // Tested before the table's range, so a transparent index beyond the last colour
                // is accepted. With no transparent colour the index is -1, which no unsigned pixel
                // value equals.
                if (line[x] == transparent_index_) {
                    row[x] = 0;
                    continue;
                }
                // The index comes from the file: a table of 4 colours has entries 0 to 3, and a 4
                // here would read past it.
                if (line[x] >= colours->ColorCount) return fail("corrupt GIF: a pixel of no colour in the table", error);
                const GifColorType& colour = colours->Colors[line[x]];
                row[x] = 0xFF000000u | std::uint32_t{colour.Red} << 16 | std::uint32_t{colour.Green} << 8 | colour.Blue;
            }
        }
        compositor_->add({static_cast<std::uint32_t>(desc.Left), static_cast<std::uint32_t>(desc.Top), &patch, true,
                          disposal_, delay_ms_});
        // A graphics control block applies only to the next image, so its values are reset here
        // and do not leak into a later frame that has none.
        transparent_index_ = -1;
        disposal_ = frame_disposal::none;
        delay_ms_ = 0;
        return true;
    }

    // Steps over an image's compressed blocks without decoding them. A probe can therefore succeed
    // on a file whose pixel data later fails to decode.
    bool skip_image_data(std::string& error) {
        int code_size = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif_.get(), &code_size, &block) == GIF_ERROR) return fail(gif_failure(gif_->Error), error);
        // The blocks must be read up to the null that ends them, or the next record type would be
        // taken from the middle of the data.
        while (block != nullptr)
            if (DGifGetCodeNext(gif_.get(), &block) == GIF_ERROR) return fail(gif_failure(gif_->Error), error);
        return true;
    }

    // Keeps the graphics control values for the image that follows and the loop count for the
    // animation; other extensions are read through and ignored. In a block, byte 0 is its length
    // and the data starts at byte 1.
    bool read_extension(std::string& error) {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) return fail(gif_failure(gif_->Error), error);
        if (block != nullptr && code == GRAPHICS_EXT_FUNC_CODE) {
            GraphicsControlBlock control{};
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR)
                return fail("corrupt GIF: a graphics control block of the wrong size", error);
            transparent_index_ = control.TransparentColor;
            disposal_ = disposal_of(control.DisposalMode);
            // GIF counts delays in hundredths of a second, so a stored 7 becomes 70 ms.
            delay_ms_ = static_cast<std::uint32_t>(control.DelayTime) * 10;
        }
        // Decided before the loop below, which replaces `block` with the blocks that carry the
        // count. The length is compared first, so that memcmp stays within the block.
        const bool looping = block != nullptr && code == APPLICATION_EXT_FUNC_CODE && block[0] == 11 &&
                             std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) return fail(gif_failure(gif_->Error), error);
            // The loop count repeats the animation after its first play; 0 repeats it for ever.
            if (looping && out_ && block != nullptr && block[0] >= 3 && block[1] == 1) {
                // The count is stored low byte first: a block of 3, 1, 2, 0 means 2 repeats, so 3
                // plays.
                const std::uint32_t repeats = block[2] | std::uint32_t{block[3]} << 8;
                out_->plays = repeats == 0 ? 0 : repeats + 1;
            }
        }
        return true;
    }

    // giflib keeps this member's address, so a walk must not move once run has opened the file.
    // Being declared before `gif_`, it also outlives the handle.
    memory_reader reader_;
    std::uint64_t max_pixels_;
    animation* out_;
    std::unique_ptr<GifFileType, gif_closer> gif_;
    std::optional<frame_compositor> compositor_;
    // This and the next two fields carry the last graphics control block over to the next decoded
    // image.
    int transparent_index_ = -1;
    frame_disposal disposal_ = frame_disposal::none;
    std::uint32_t delay_ms_ = 0;
};

// The palette every frame's pixels index: opaque colours in the order they first appear, and one
// entry for every fully transparent pixel.
class gif_palette {
public:
    std::vector<GifColorType> colours;
    int transparent = -1;
    // Maps a pixel word to its position in `colours`, with key 0 for fully transparent pixels.
    std::unordered_map<std::uint32_t, GifPixelType> index;

    // The entry of a pixel that has one. Pixel art runs in rows of one colour: the last entry found
    // is tried first.
    GifPixelType index_of(std::uint32_t pixel) {
        // The colour bits of a fully transparent pixel are ignored: 0x00FF8040 is looked up as 0.
        const std::uint32_t key = pixel >> 24 == 0 ? 0 : pixel;
        // 0 is a real key as well as the starting value of `last_key_`, so the negative index is
        // what forces the first lookup. `at` throws for a colour that build_palette did not
        // collect, so both must work on the same frames.
        if (key != last_key_ || last_index_ < 0) {
            last_key_ = key;
            last_index_ = index.at(key);
        }
        return static_cast<GifPixelType>(last_index_);
    }

private:
    std::uint32_t last_key_ = 0;
    int last_index_ = -1;
};

// Builds it; false with `error` when the frames do not fit one.
bool build_palette(const animation& frames, gif_palette& palette, std::string& error) {
    // A pixel is a one-byte index, so 256 entries are the most there can be. The transparent entry
    // takes one of them, leaving 255 opaque colours beside it.
    const std::optional<std::vector<std::uint32_t>> colours = distinct_colours(frames, 256);
    if (!colours) {
        error = "the frames have more than 256 colours, which GIF cannot hold; write WebP or APNG (.webp, .apng or "
                "--format) instead";
        return false;
    }
    for (const std::uint32_t colour : *colours) {
        const std::uint32_t alpha = colour >> 24;
        if (alpha != 0 && alpha != 0xFF) {
            error = "the frames have half-transparent pixels, which GIF cannot hold; write WebP or APNG (.webp, .apng "
                    "or --format) instead";
            return false;
        }
        // Taken before the colour is appended, so it equals the position the colour is about to
        // get.
        const auto entry = static_cast<GifPixelType>(palette.colours.size());
        palette.index.emplace(colour, entry);
        if (alpha == 0) palette.transparent = entry;
        palette.colours.push_back({static_cast<GifByteType>(colour >> 16), static_cast<GifByteType>(colour >> 8),
                                   static_cast<GifByteType>(colour)});
    }
    return true;
}

struct memory_writer {
    std::vector<std::uint8_t>* bytes;
};

// Appends to the vector and reports the whole size as written; giflib takes a smaller count for a
// failure.
int write_to_memory(GifFileType* gif, const GifByteType* data, int size) {
    auto& writer = *static_cast<memory_writer*>(gif->UserData);
    writer.bytes->insert(writer.bytes->end(), data, data + size);
    return size;
}

struct gif_writer_closer {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
    }
};

struct colour_map_deleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// The loop extension: how often the animation repeats after its first play.
bool put_loop_count(GifFileType* gif, std::uint32_t plays) {
    // Playing once is what a GIF without the extension does, so nothing is written. This mirrors
    // the starting value in gif_walk::run.
    if (plays == 1) return true;
    // 3 plays are stored as 2 repeats and endless play as 0. The field has 16 bits, so larger
    // counts are capped at 65535.
    const std::uint32_t repeats = plays == 0 ? 0 : std::min<std::uint32_t>(plays - 1, 0xFFFF);
    GifByteType count[] = {1, static_cast<GifByteType>(repeats), static_cast<GifByteType>(repeats >> 8)};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
           EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") != GIF_ERROR &&
           EGifPutExtensionBlock(gif, sizeof count, count) != GIF_ERROR && EGifPutExtensionTrailer(gif) != GIF_ERROR;
}

// Each frame covers the canvas; with transparency it is cleared after it is shown, so that the next
// frame's transparent pixels show nothing of it.
bool put_frame(GifFileType* gif, const animation& frames, const animation_frame& frame, gif_palette& palette) {
    GraphicsControlBlock control{};
    control.DisposalMode = palette.transparent >= 0 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    // Rounds to the nearest hundredth of a second: 24 ms becomes 2 and 25 ms becomes 3.
    control.DelayTime = static_cast<int>(std::min<std::uint32_t>((frame.delay_ms + 5) / 10, 0xFFFF));
    // Without a transparent entry this is -1, giflib's value for no transparent colour.
    control.TransparentColor = palette.transparent;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    // A still, opaque image needs neither a delay nor a transparent index, so it gets no control
    // block.
    if ((frames.animated || palette.transparent >= 0) &&
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR)
        return false;
    // The null colour map makes the frame use the file's shared table, which holds the colours of
    // every frame.
    if (EGifPutImageDesc(gif, 0, 0, static_cast<int>(frames.width), static_cast<int>(frames.height), false, nullptr) ==
        GIF_ERROR)
        return false;
    std::vector<GifPixelType> line(frames.width);
    for (std::uint32_t y = 0; y < frames.height; ++y) {
        const std::uint32_t* row = frame.picture.pixels.data() + std::size_t{y} * frames.width;
        for (std::uint32_t x = 0; x < frames.width; ++x) line[x] = palette.index_of(row[x]);
        if (EGifPutLine(gif, line.data(), static_cast<int>(frames.width)) == GIF_ERROR) return false;
    }
    return true;
}

}  // namespace

// With no animation to fill, the walk never reaches the pixel limit, so the 0 passed for it has no
// effect.
bool probe_gif(std::span<const std::uint8_t> bytes, animation_size& size, std::string& error) {
    return gif_walk(bytes, 0, nullptr).run(size, error);
}

// On failure `out` may already have been changed, so its contents count only when this returns
// true.
bool decode_gif(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels, animation& out, std::string& error) {
    animation_size size;
    return gif_walk(bytes, max_pixels, &out).run(size, error);
}

// Builds one palette for all frames, then writes the screen, the loop count, the frames and the
// trailer into a local buffer. `bytes` is replaced only on success.
bool encode_gif(const animation& frames, std::vector<std::uint8_t>& bytes, std::string& error) {
    if (frames.width > max_gif_side || frames.height > max_gif_side) {
        error = "GIF holds at most 65535x65535 pixels; write WebP or APNG instead";
        return false;
    }
    gif_palette palette;
    if (!build_palette(frames, palette, error)) return false;
    // A GIF colour table holds a power of two entries, at least 2: 5 colours give 3 bits and 8
    // entries, the last three padded with black that no pixel refers to.
    int bits = 1;
    while ((std::size_t{1} << bits) < palette.colours.size()) ++bits;
    palette.colours.resize(std::size_t{1} << bits, GifColorType{0, 0, 0});
    const std::unique_ptr<ColorMapObject, colour_map_deleter> map(
        GifMakeMapObject(1 << bits, palette.colours.data()));
    std::vector<std::uint8_t> out;
    memory_writer writer{&out};
    int code = 0;
    // Declared after `out` and `writer`, so it is destroyed before them. If a step fails, its
    // deleter closes the file, and closing can still write through both.
    std::unique_ptr<GifFileType, gif_writer_closer> gif(EGifOpen(&writer, write_to_memory, &code));
    bool written = gif && map;
    if (written) {
        // Selects GIF89a, the version that has the extensions used here. It must come before the
        // screen descriptor, since the signature is written with that.
        EGifSetGifVersion(gif.get(), true);
        written = EGifPutScreenDesc(gif.get(), static_cast<int>(frames.width), static_cast<int>(frames.height), 8, 0,
                                    map.get()) != GIF_ERROR &&
                  (!frames.animated || put_loop_count(gif.get(), frames.plays));
    }
    for (std::size_t i = 0; written && i < frames.frames.size(); ++i)
        written = put_frame(gif.get(), frames, frames.frames[i], palette);
    if (written) {
        // Closing writes the trailer.
        written = EGifCloseFile(gif.release(), &code) != GIF_ERROR;
    }
    if (!written) {
        // `gif` is null when opening failed or once it was released for closing; in both cases the
        // reason is in `code`.
        const char* why = GifErrorString(gif ? gif->Error : code);
        error = std::string("cannot encode the GIF: ") + (why != nullptr ? why : "failed");
        return false;
    }
    bytes = std::move(out);
    return true;
}

}  // namespace mervalo::tool
