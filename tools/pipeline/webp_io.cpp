// WebP through libwebp: the demuxer's frames composited here, and lossless frames kept exact
// (colours under transparency too) joined by the muxer.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <new>

#include "animation_codecs.h"

namespace mervalo::tool {
namespace {

// The largest side of a lossless WebP.
constexpr std::uint32_t max_webp_side = 16383;
// The longest frame duration and loop count the format stores.
constexpr std::uint32_t max_webp_duration = 0xFFFFFF, max_webp_loops = 0xFFFF;

// Hands the demuxer back to libwebp on each early return as well as at the end of use.
struct demuxer_deleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
using demuxer_ptr = std::unique_ptr<WebPDemuxer, demuxer_deleter>;

// The file's demuxer, which has checked its chunks (frames within the canvas among them); none with
// `error` when the file is truncated or corrupt.
demuxer_ptr open_demuxer(std::span<const std::uint8_t> bytes, std::string& error) {
    // The demuxer keeps pointing into these bytes and reads the frames from them later, so the
    // buffer behind `bytes` must outlive the returned demuxer.
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    // Unlike WebPDemux, the partial form can return a demuxer for an incomplete file and says
    // through `state` how far it got, which is what tells a truncated file from a corrupt one.
    demuxer_ptr demuxer(WebPDemuxPartial(&data, &state));
    if (demuxer && state == WEBP_DEMUX_DONE) return demuxer;
    // No demuxer at all counts as a parse error whatever `state` says; only an incomplete file
    // that did get a demuxer is called truncated.
    error = state == WEBP_DEMUX_PARSE_ERROR || !demuxer ? "corrupt WebP: its chunks do not parse"
                                                         : "corrupt WebP: file is truncated";
    return nullptr;
}

// The size is the canvas's, which a single frame may cover only in part. A still picture counts as
// one frame.
void read_size(WebPDemuxer* demuxer, animation_size& size) {
    size.width = WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH);
    size.height = WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT);
    size.frames = WebPDemuxGetI(demuxer, WEBP_FF_FRAME_COUNT);
}

struct iterator_release {
    WebPIterator* iterator;
    ~iterator_release() { WebPDemuxReleaseIterator(iterator); }
};

// Decodes one frame's bitstream into `patch`, its rows as words 0xAARRGGBB.
bool decode_frame(const WebPIterator& frame, image& patch, std::string& error) {
    const std::string name = "corrupt WebP: frame " + std::to_string(frame.frame_num);
    int width = 0, height = 0;
    // The bitstream carries a size of its own. The patch is allocated from it but placed by the
    // frame's rectangle, so the two have to agree before anything is decoded.
    if (!WebPGetInfo(frame.fragment.bytes, frame.fragment.size, &width, &height) || width != frame.width ||
        height != frame.height) {
        error = name + " does not match its rectangle";
        return false;
    }
    patch = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}, true, {}};
    patch.pixels.resize(std::size_t{patch.width} * patch.height);
    auto* out = reinterpret_cast<std::uint8_t*>(patch.pixels.data());
    // Buffer size and stride are in bytes, four to a pixel: a 10x5 frame has 200 bytes in rows of
    // 40. libwebp refuses to decode into a buffer too small for the picture.
    const std::size_t size = patch.pixels.size() * 4;
    const int stride = width * 4;
    // The words' bytes in memory: B, G, R, A on a little-endian machine.
    const std::uint8_t* decoded = std::endian::native == std::endian::little
                                      ? WebPDecodeBGRAInto(frame.fragment.bytes, frame.fragment.size, out, size, stride)
                                      : WebPDecodeARGBInto(frame.fragment.bytes, frame.fragment.size, out, size, stride);
    if (decoded != nullptr) return true;
    error = name + " does not decode";
    return false;
}

struct picture_release {
    WebPPicture* picture;
    ~picture_release() { WebPPictureFree(picture); }
};

// One frame as a lossless WebP bitstream; empty when libwebp fails.
std::vector<std::uint8_t> encode_frame(const image& frame, const WebPConfig& config) {
    WebPPicture picture;
    // Fails when the libwebp in use does not match the headers' ABI. The empty vector is the
    // failure sign that encode_webp looks for.
    if (!WebPPictureInit(&picture)) return {};
    // Must be set before WebPPictureAlloc, which decides by it which planes to allocate; without
    // it there would be no `argb` plane to copy into.
    picture.use_argb = 1;
    picture.width = static_cast<int>(frame.width);
    picture.height = static_cast<int>(frame.height);
    if (!WebPPictureAlloc(&picture)) throw std::bad_alloc();
    const picture_release release{&picture};
    // Copied row by row because `argb_stride`, counted in pixels, may be larger than the width.
    // The words need no conversion, as both sides use 0xAARRGGBB.
    for (std::uint32_t y = 0; y < frame.height; ++y)
        std::copy_n(frame.pixels.data() + std::size_t{y} * frame.width, frame.width,
                    picture.argb + std::size_t{y} * static_cast<std::size_t>(picture.argb_stride));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    // WebPMemoryWrite finds its buffer through `custom_ptr`, so the two are set together and
    // before WebPEncode.
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool encoded = WebPEncode(&config, &picture) != 0;
    std::vector<std::uint8_t> bytes;
    // The bytes are copied out before WebPMemoryWriterClear frees them. After a failed encode,
    // whatever was partly written is dropped and the result stays empty.
    if (encoded) bytes.assign(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    return bytes;
}

// Maps the compression choice shared with PNG onto the 0 to 9 scale of WebPConfigLosslessPreset,
// where higher is slower and smaller.
int lossless_level(png_compression level) {
    switch (level) {
        case png_compression::fast: return 2;
        case png_compression::standard: return 6;
        case png_compression::small: return 9;
    }
    return 6;
}

struct mux_deleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// The frames, each covering the canvas and replacing it, in one animated file.
bool assemble(const animation& frames, std::vector<std::vector<std::uint8_t>>& encoded,
              std::vector<std::uint8_t>& bytes) {
    const std::unique_ptr<WebPMux, mux_deleter> mux(WebPMuxNew());
    if (!mux) throw std::bad_alloc();
    // A background colour of 0, then the loop count cut to what 16 bits hold: 70000 plays are
    // stored as 65535, while 0, for ever, stays 0.
    const WebPMuxAnimParams loop{0, static_cast<int>(std::min(frames.plays, max_webp_loops))};
    bool ok = WebPMuxSetCanvasSize(mux.get(), static_cast<int>(frames.width), static_cast<int>(frames.height)) ==
                  WEBP_MUX_OK &&
              WebPMuxSetAnimationParams(mux.get(), &loop) == WEBP_MUX_OK;
    // `encoded[i]` belongs to `frames.frames[i]`, so both lists have the same order and length.
    // The first failing push ends the loop through `ok`.
    for (std::size_t i = 0; ok && i < encoded.size(); ++i) {
        WebPMuxFrameInfo frame{};
        frame.bitstream = {encoded[i].data(), encoded[i].size()};
        // A delay above 16777215 ms, about 4.7 hours, is cut to that.
        frame.duration = static_cast<int>(std::min(frames.frames[i].delay_ms, max_webp_duration));
        frame.id = WEBP_CHUNK_ANMF;
        // As each frame is a full canvas, nothing needs clearing between frames. Blending has to
        // be off, or the previous frame would show through transparent pixels.
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_NO_BLEND;
        // The last argument makes the muxer take its own copy of the bitstream, which is why the
        // vector can be emptied right after.
        ok = WebPMuxPushFrame(mux.get(), &frame, 1) == WEBP_MUX_OK;
        // Swapping with a temporary frees the memory, where clear() would keep the capacity;
        // otherwise all frames would be held twice by the end of the loop.
        std::vector<std::uint8_t>().swap(encoded[i]);
    }
    // Starts out empty so that WebPDataClear below is harmless when an earlier step failed and
    // nothing was assembled.
    WebPData assembled{nullptr, 0};
    ok = ok && WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
    if (ok) bytes.assign(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return ok;
}

}  // namespace

// Reads only the chunk structure and decodes no pixels, so a true result does not promise that the
// frames decode.
bool probe_webp(std::span<const std::uint8_t> bytes, animation_size& size, std::string& error) {
    const demuxer_ptr demuxer = open_demuxer(bytes, error);
    if (!demuxer) return false;
    read_size(demuxer.get(), size);
    if (size.frames != 0) return true;
    error = "corrupt WebP: no frame in it";
    return false;
}

bool decode_webp(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels, animation& out, std::string& error) {
    const demuxer_ptr demuxer = open_demuxer(bytes, error);
    if (!demuxer) return false;
    animation_size size;
    read_size(demuxer.get(), size);
    // Checked on the sizes the file states, before any frame is decoded, so that a small file
    // cannot claim a huge amount of memory.
    if (!frames_within_limit(size.frames, size.width, size.height, max_pixels, error)) return false;
    out.animated = (WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
    // The loop count is how many times the animation plays; 0 plays it for ever.
    out.plays = out.animated ? WebPDemuxGetI(demuxer.get(), WEBP_FF_LOOP_COUNT) : 1;
    frame_compositor compositor(size.width, size.height, out);
    WebPIterator frame;
    // Frames count from 1; asking for 0 would give the last one.
    if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame)) {
        error = "corrupt WebP: no frame in it";
        return false;
    }
    // One release is enough for the whole loop, because WebPDemuxNextFrame moves this same
    // iterator on.
    const iterator_release release{&frame};
    do {
        const std::string outside = outside_canvas(static_cast<std::uint64_t>(frame.frame_num),
                                                   static_cast<std::uint64_t>(frame.x_offset),
                                                   static_cast<std::uint64_t>(frame.y_offset),
                                                   static_cast<std::uint64_t>(frame.width),
                                                   static_cast<std::uint64_t>(frame.height), size.width, size.height);
        if (!outside.empty()) {
            error = "corrupt WebP: " + outside;
            return false;
        }
        image patch;
        if (!decode_frame(frame, patch, error)) return false;
        // The duration is a signed int; without the max, -1 would turn into a delay of 4294967295
        // ms.
        compositor.add({static_cast<std::uint32_t>(frame.x_offset), static_cast<std::uint32_t>(frame.y_offset), &patch,
                        frame.blend_method == WEBP_MUX_BLEND,
                        frame.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND ? frame_disposal::background
                                                                            : frame_disposal::none,
                        static_cast<std::uint32_t>(std::max(frame.duration, 0))});
    } while (WebPDemuxNextFrame(&frame));
    return true;
}

bool encode_webp(const animation& frames, png_compression level, band_runner& bands, std::vector<std::uint8_t>& bytes,
                 std::string& error) {
    if (frames.width > max_webp_side || frames.height > max_webp_side) {
        error = "WebP holds at most 16383x16383 pixels; write APNG instead";
        return false;
    }
    WebPConfig config;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, lossless_level(level))) {
        error = "cannot set up the WebP encoder";
        return false;
    }
    // Without this the encoder may replace the colours of fully transparent pixels to compress
    // better. It comes after WebPConfigInit, which resets every field.
    config.exact = 1;
    // One slot per frame, made up front: each task writes only its own, so no lock is needed and
    // the order does not depend on which worker finishes first.
    std::vector<std::vector<std::uint8_t>> encoded(frames.frames.size());
    // Carries a failed allocation out of the workers, to be thrown again on the calling thread
    // once the run is over. It is atomic since several tasks may set it.
    std::atomic<bool> out_of_memory = false;
    bands.run(static_cast<std::uint32_t>(encoded.size()), [&](std::uint32_t i, std::uint32_t) {
        try {
            encoded[i] = encode_frame(frames.frames[i].picture, config);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
    });
    if (out_of_memory) throw std::bad_alloc();
    const bool failed = std::any_of(encoded.begin(), encoded.end(), [](const auto& frame) { return frame.empty(); });
    // WebPEncode already writes a complete file, so a still needs no muxer. This path expects at
    // least one frame.
    if (!failed && !frames.animated) {
        bytes = std::move(encoded.front());
        return true;
    }
    if (!failed && assemble(frames, encoded, bytes)) return true;
    error = "cannot encode the WebP";
    return false;
}

}  // namespace mervalo::tool
