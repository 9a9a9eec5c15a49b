// Animations through the binary: GIF, WebP and APNG drawn here frame by frame, each decoded into the
// frames its disposal and blend rules make, scaled, and written back with the same delays and loop
// count, every frame as the still-image render of that frame; and the inputs and outputs refused.
#include <gtest/gtest.h>
#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <filesystem>
#include <functional>
#include <set>

#include "animation.h"
#include "png_fixtures.h"
#include "tool_process.h"

namespace mervalo::tool::testing {
namespace {

namespace fs = std::filesystem;

// Checks the tool's binary on animations by building small files in memory, running the binary on
// them in a scratch directory and decoding what it writes. The frame builders return a
// drawn_animation holding both the rectangles to store and the full canvases a viewer should see.
// The file writers turn the rectangles into GIF, WebP or APNG bytes, and the tests compare decoded
// results with those canvases or with still renders. Pixels are 32-bit words with alpha in the top
// byte, then red, green and blue. The scratch directory must outlive the paths taken from it, and
// an exit code is asserted before its output file is read.
constexpr std::uint32_t clear = 0x00000000, red = 0xFFE02020, green = 0xFF20C040, blue = 0xFF2040E0,
                        half_blue = 0x802040E0, yellow = 0xFFF0E040;

// A frame as the file stores it: a rectangle of the canvas and its rules.
struct drawn_frame {
    // The rectangle is in canvas pixels and should lie inside the canvas; the builders keep to
    // that, and the refusal cases break it later in the file's bytes.
    std::uint32_t x, y, width, height;
    // Row after row without padding, width * height entries, so pixel (x, y) of the rectangle is
    // at y * width + x.
    std::vector<std::uint32_t> pixels;
    // What happens to the rectangle after this frame has been shown, so it affects the next
    // frame's canvas and not this one's.
    frame_disposal disposal = frame_disposal::none;
    // True draws over the canvas, letting transparent pixels show what is below; false replaces
    // the rectangle, alpha included.
    bool blend_over = true;
    std::uint32_t delay_ms = 0;
};

// An animation as the files below store it, and the whole frames it shows.
struct drawn_animation {
    // A plays value of 0 means endless in APNG. The GIF writer stores plays - 1 in one byte where
    // 0 means endless, so it needs a count from 2 to 256.
    std::uint32_t width, height, plays;
    std::vector<drawn_frame> frames;
    // One canvas of width * height pixels per entry of frames, in the same order. It is worked out
    // by hand in the builders, independently of the tool's decoder, which is what makes it usable
    // as the expected value.
    std::vector<std::vector<std::uint32_t>> shown;
};

// Files travel as strings between the fixtures and the process helpers, while the decoder and
// chunk writer work on byte vectors. The iterator pair keeps zero bytes, which a C string would
// cut at.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Three frames on an 8x6 canvas: the first covers it and is cleared after it is shown, the second
// stays, and the third is drawn over it in part (its transparent pixels show the second).
drawn_animation gif_frames() {
    // The empty lists are filled below. The 3 plays become a stored repeat count of 2 in gif_file.
    drawn_animation drawn{8, 6, 3, {}, {}};
    std::vector<std::uint32_t> first(48, red);
    // Transparent pixels at (0, 0), (1, 1) and (7, 5): two corners and one inside, so transparency
    // is tested at both ends of the pixel data.
    for (int i : {0, 9, 47}) first[i] = clear;
    drawn.frames.push_back({0, 0, 8, 6, first, frame_disposal::background, true, 100});
    drawn.frames.push_back({2, 2, 4, 3, {green, green, clear, green, green, blue, blue, green, clear, green, green, green},
                            frame_disposal::none, true, 200});
    drawn.frames.push_back({1, 1, 3, 3, {yellow, yellow, yellow, yellow, clear, clear, yellow, clear, yellow},
                            frame_disposal::background, true, 50});
    drawn.shown.push_back(first);
    // Starts from an empty canvas and not from the first frame, because that frame covers
    // everything and is disposed to background.
    std::vector<std::uint32_t> second(48, clear);
    // Copies the patch to offset (2, 2) without testing for transparency, since what lies below is
    // clear anyway. Its blue pixel (1, 1) lands at index 3 * 8 + 3 = 27.
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) second[(y + 2) * 8 + x + 2] = drawn.frames[1].pixels[y * 4 + x];
    drawn.shown.push_back(second);
    // Starts from the second canvas, because that frame's disposal is none.
    std::vector<std::uint32_t> third = second;
    // Clear pixels are skipped here, since the second frame shows through them. The patch's centre
    // (1, 1) falls on canvas (2, 2), index 18, and stays green, while index 27 changes from blue
    // to yellow.
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            if (const std::uint32_t pixel = drawn.frames[2].pixels[y * 3 + x]; pixel != clear)
                third[(y + 1) * 8 + x + 1] = pixel;
    drawn.shown.push_back(third);
    return drawn;
}

// Three frames of 6x4 with half-transparent pixels, each shown whole.
drawn_animation webp_frames() {
    drawn_animation drawn{6, 4, 5, {}, {}};
    // Multiples of ten that all differ, so a swapped or shifted delay shows up in the comparison.
    const std::uint32_t delays[] = {80, 120, 40};
    for (std::uint32_t k = 0; k < 3; ++k) {
        std::vector<std::uint32_t> pixels(24);
        // Adding k shifts the pattern, so consecutive frames differ. With k = 0 the first five
        // pixels are clear, half-blue, green, red and green.
        for (std::uint32_t i = 0; i < 24; ++i)
            pixels[i] = (i + k) % 5 == 0 ? clear : (i + k) % 5 == 1 ? half_blue : (i * 7 + k) % 3 == 0 ? red : green;
        // Frames cover the whole canvas with no blending, so the shown picture equals the stored
        // pixels. webp_file relies on the full size, as the encoder takes only pictures as large
        // as the canvas.
        drawn.frames.push_back({0, 0, 6, 4, pixels, frame_disposal::none, false, delays[k]});
        drawn.shown.push_back(pixels);
    }
    return drawn;
}

// Three frames of a 6x4 canvas: the image itself (left half red), a patch drawn over it and undone
// after it is shown (previous), and a patch that replaces its rectangle, transparency and all. The
// second frame is shown for no time at all.
drawn_animation apng_frames() {
    // The 0 means endless play, and apng_file writes it as it stands unless its own plays argument
    // is nonzero.
    drawn_animation drawn{6, 4, 0, {}, {}};
    std::vector<std::uint32_t> base(24, clear);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) base[y * 6 + x] = red;
    drawn.frames.push_back({0, 0, 6, 4, base, frame_disposal::none, false, 100});
    // The patch's clear pixel falls on canvas (3, 1), where the base is clear as well, so only
    // three pixels of the canvas change.
    drawn.frames.push_back({2, 1, 2, 2, {green, clear, half_blue, green}, frame_disposal::previous, true, 0});
    drawn.frames.push_back({0, 3, 3, 1, {clear, blue, blue}, frame_disposal::background, false, 30});
    drawn.shown.push_back(base);
    std::vector<std::uint32_t> second = base;
    // The patch starts at (2, 1), so its first pixel is at index 8 and its last, at (3, 2), is at
    // index 15.
    second[1 * 6 + 2] = green;
    second[2 * 6 + 3] = green;
    // Half-transparent blue over red.
    second[2 * 6 + 2] = 0xFF000000u | (((0x20 * 128 + 0xE0 * 127 + 127) / 255) << 16) |
                        (((0x40 * 128 + 0x20 * 127 + 127) / 255) << 8) | ((0xE0 * 128 + 0x20 * 127 + 127) / 255);
    drawn.shown.push_back(second);
    // Starts from the base again, because the second frame is disposed to previous and its patch
    // is taken back.
    std::vector<std::uint32_t> third = base;
    // Index 18 is (0, 3), red in the base. The frame replaces instead of blending, so its clear
    // pixel erases the red.
    third[18] = clear;
    third[19] = third[20] = blue;
    drawn.shown.push_back(third);
    return drawn;
}

// The file's bytes through giflib: a global palette of every colour the frames use, transparent
// index 0.
std::string gif_file(const drawn_animation& drawn) {
    // Putting clear first gives it index 0, the index that the graphics control blocks below
    // declare transparent. The others follow in order of first use: for gif_frames red is 1, green
    // 2, blue 3 and yellow 4.
    std::vector<std::uint32_t> colours = {clear};
    for (const drawn_frame& frame : drawn.frames)
        for (const std::uint32_t pixel : frame.pixels)
            if (std::find(colours.begin(), colours.end(), pixel) == colours.end()) colours.push_back(pixel);
    std::vector<GifColorType> table;
    for (const std::uint32_t colour : colours)
        table.push_back({GifByteType(colour >> 16), GifByteType(colour >> 8), GifByteType(colour)});
    // giflib accepts only colour maps whose size is a power of two, so the five colours are padded
    // to eight. More than eight colours would be cut off here and leave pixels with indices
    // outside the palette.
    table.resize(8, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(8, table.data());
    std::string out;
    int code = 0;
    // giflib hands its output to this callback, which finds the string through UserData. The
    // lambda captures nothing, as it must convert to a plain function pointer.
    GifFileType* gif = EGifOpen(&out, [](GifFileType* file, const GifByteType* data, int size) {
        static_cast<std::string*>(file->UserData)->append(reinterpret_cast<const char*>(data), std::size_t(size));
        return size;
    }, &code);
    // Extensions need GIF89a. The version has to be chosen before the screen descriptor, because
    // that call writes the signature.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, int(drawn.width), int(drawn.height), 8, 0, map);
    // The looping extension counts repeats after the first showing, low byte first: 3 plays are
    // stored as 1, 2, 0. The leading 1 is the sub-block's identifier.
    const GifByteType loops[] = {1, GifByteType(drawn.plays - 1), 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(gif, 3, loops);
    EGifPutExtensionTrailer(gif);
    for (const drawn_frame& frame : drawn.frames) {
        GraphicsControlBlock control{};
        // Only background has a mode of its own here; any other disposal is written as leaving the
        // frame in place, which suits gif_frames, where previous does not occur.
        control.DisposalMode = frame.disposal == frame_disposal::background ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
        // GIF counts delays in hundredths of a second, so 50 ms is stored as 5 and a delay that is
        // not a multiple of ten would lose its remainder.
        control.DelayTime = int(frame.delay_ms / 10);
        control.TransparentColor = 0;
        GifByteType extension[4];
        // The graphics control extension applies to the image that follows it, so it has to come
        // before the image descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(EGifGCBToExtension(&control, extension)), extension);
        EGifPutImageDesc(gif, int(frame.x), int(frame.y), int(frame.width), int(frame.height), false, nullptr);
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            std::vector<GifPixelType> line;
            // The palette index of a pixel is its position in the colour list. The search always
            // succeeds, as the list was collected from these same frames.
            for (std::uint32_t x = 0; x < frame.width; ++x)
                line.push_back(GifPixelType(std::find(colours.begin(), colours.end(), frame.pixels[y * frame.width + x]) -
                                            colours.begin()));
            EGifPutLine(gif, line.data(), int(frame.width));
        }
    }
    EGifCloseFile(gif, &code);
    // giflib keeps its own copy of the map from the screen descriptor, so this one remains the
    // caller's to free.
    GifFreeMapObject(map);
    return out;
}

// The file's bytes through libwebp's animation encoder, lossless and exact, which stores each frame
// as the part that changed, blended or not.
std::string webp_file(const drawn_animation& drawn) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = int(drawn.plays);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(int(drawn.width), int(drawn.height), &options);
    WebPConfig config;
    WebPConfigInit(&config);
    // Lossless keeps visible pixels bit for bit, and exact keeps the colour stored under fully
    // transparent pixels, which the encoder may otherwise change.
    config.lossless = 1;
    config.exact = 1;
    // The encoder takes the time at which a frame starts, not its duration. Delays of 80, 120 and
    // 40 give starts of 0, 80 and 200.
    int timestamp = 0;
    for (const drawn_frame& frame : drawn.frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = int(frame.width);
        picture.height = int(frame.height);
        WebPPictureAlloc(&picture);
        // Copied row by row because argb_stride, counted in pixels, may be larger than the width.
        for (std::uint32_t y = 0; y < frame.height; ++y)
            std::copy_n(frame.pixels.data() + y * frame.width, frame.width, picture.argb + y * std::size_t(picture.argb_stride));
        EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config)) << WebPAnimEncoderGetError(encoder);
        WebPPictureFree(&picture);
        timestamp += int(frame.delay_ms);
    }
    // A null picture ends the animation and supplies the last frame's end, 240 here; without it
    // the encoder would have to estimate the last duration.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData assembled{nullptr, 0};
    WebPAnimEncoderAssemble(encoder, &assembled);
    // The bytes are copied out before WebPDataClear releases them.
    std::string out(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    WebPAnimEncoderDelete(encoder);
    return out;
}

// Most significant byte first, the order of PNG integers: 6 becomes 0, 0, 0, 6.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

// A frame's pixels as compressed 8-bit RGBA rows.
std::vector<std::uint8_t> compressed_rows(const drawn_frame& frame) {
    std::vector<std::uint8_t> rows;
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        // A PNG row starts with its filter type, and 0 means the bytes are stored unfiltered. A
        // 6x4 frame thus makes 4 * (1 + 24) = 100 bytes before compression.
        rows.push_back(0);
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            const std::uint32_t pixel = frame.pixels[y * frame.width + x];
            // The word holds alpha on top, while PNG wants red, green, blue, alpha, so the alpha
            // byte goes last.
            rows.insert(rows.end(), {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel),
                                     std::uint8_t(pixel >> 24)});
        }
    }
    // The worst-case size is given to compress2 as the capacity. The call replaces it with the
    // length used, and the buffer is then cut to that.
    uLongf size = ::compressBound(uLong(rows.size()));
    std::vector<std::uint8_t> compressed(size);
    ::compress2(compressed.data(), &size, rows.data(), uLong(rows.size()), 9);
    compressed.resize(size);
    return compressed;
}

// The file's bytes put together chunk by chunk: the first frame is the image, the others frame data;
// `stated_frames` and `second_x` (the second frame's offset) change for the hostile cases.
std::string apng_file(const drawn_animation& drawn, std::optional<std::uint32_t> stated_frames = std::nullopt,
                      std::optional<std::uint32_t> second_x = std::nullopt, std::uint32_t plays = 0) {
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, header, control;
    append_u32(header, drawn.width);
    append_u32(header, drawn.height);
    // Bit depth 8 and the colour type, then compression, filter method and no interlacing.
    header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});
    append_chunk(file, "IHDR", header);
    // The stated count normally matches the frames written; the override changes only this number,
    // so the file then contradicts itself.
    append_u32(control, stated_frames.value_or(std::uint32_t(drawn.frames.size())));
    append_u32(control, plays != 0 ? plays : drawn.plays);
    append_chunk(file, "acTL", control);
    // Frame controls and frame data share one running sequence, while IDAT carries no number. For
    // three frames the controls get 0, 1 and 3 and the fdAT chunks 2 and 4.
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < drawn.frames.size(); ++i) {
        const drawn_frame& frame = drawn.frames[i];
        std::vector<std::uint8_t> frame_control;
        append_u32(frame_control, sequence++);
        // The override replaces only the second frame's x; the chunk is otherwise regular, so the
        // decoder has to reject it by its geometry.
        for (const std::uint32_t value : {frame.width, frame.height, i == 1 && second_x ? *second_x : frame.x, frame.y})
            append_u32(frame_control, value);
        // The delay in hundredths (a denominator of 0) for the last frame, in thousandths before.
        const bool last = i + 1 == drawn.frames.size();
        // The last frame's 30 ms become 3 over 0, and APNG reads a denominator of 0 as 100. This
        // exercises that special case as well as the plain one, 100 over 1000.
        const std::uint32_t numerator = last ? frame.delay_ms / 10 : frame.delay_ms, denominator = last ? 0 : 1000;
        frame_control.insert(frame_control.end(), {std::uint8_t(numerator >> 8), std::uint8_t(numerator),
                                                   std::uint8_t(denominator >> 8), std::uint8_t(denominator)});
        // The format's codes: 0 leaves the frame, 1 clears its rectangle, 2 restores what was
        // there before.
        frame_control.push_back(frame.disposal == frame_disposal::none ? 0 : frame.disposal == frame_disposal::background ? 1 : 2);
        frame_control.push_back(frame.blend_over ? 1 : 0);
        append_chunk(file, "fcTL", frame_control);
        std::vector<std::uint8_t> data = compressed_rows(frame);
        // Only fdAT data begins with a sequence number; the first frame's IDAT has to stay
        // readable as an ordinary PNG image.
        if (i != 0) {
            const std::uint32_t number = sequence++;
            data.insert(data.begin(), {std::uint8_t(number >> 24), std::uint8_t(number >> 16), std::uint8_t(number >> 8),
                                       std::uint8_t(number)});
        }
        append_chunk(file, i == 0 ? "IDAT" : "fdAT", data);
    }
    append_chunk(file, "IEND", {});
    return text_of(file);
}

// Failure is reported with EXPECT because a function that returns a value cannot use ASSERT. It
// still returns what was decoded, so the tests assert the frame count before they index into
// frames.
animation decoded_animation(const std::string& bytes) {
    animation frames;
    std::string error;
    EXPECT_TRUE(decode_animation(bytes_of(bytes), default_max_pixels, frames, error)) << error;
    return frames;
}

// The pixels as seen: a fully transparent pixel is one, whatever colour it stores.
std::vector<std::uint32_t> visible(const std::vector<std::uint32_t>& pixels) {
    // Works on a copy and changes only pixels of alpha 0: 0x00E02020 becomes 0, while 0x802040E0
    // stays. Comparisons apply it to both sides, since formats and encoders may differ in the
    // colour under full transparency.
    std::vector<std::uint32_t> seen = pixels;
    for (std::uint32_t& pixel : seen)
        if (pixel >> 24 == 0) pixel = 0;
    return seen;
}

// Names of direct entries only. A set makes the comparison independent of the order in which the
// directory is listed.
std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

TEST(AnimationTest, FramesRoundTripThroughScaleAsTheirStillRenders) {
    // The second GIF case cuts the 8x6 canvas evenly into 2x2 tiles of 4x3. The APNG case includes
    // a delay of 0, which must be written back as 0 and not raised to some minimum.
    const struct {
        const char* format;
        std::function<drawn_animation()> drawn;
        std::function<std::string(const drawn_animation&)> file;
        std::vector<std::string> options;           // for the animation and each still frame alike
        std::vector<std::uint32_t> delays_written;  // as the output states them
    } cases[] = {
        {"gif", gif_frames, gif_file, {"-f", "scale2x"}, {100, 200, 50}},
        {"gif", gif_frames, gif_file, {"-f", "epx", "--tile", "4x3", "--edge", "wrap"}, {100, 200, 50}},
        {"webp", webp_frames, webp_file, {"-f", "hq2x"}, {80, 120, 40}},
        {"apng", apng_frames, [](const drawn_animation& drawn) { return apng_file(drawn); }, {"-f", "epx"},
         {100, 0, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options) + " " + c.format);
        // Used for the animation and for its still frames, so both go through the binary with
        // identical options and any difference comes from the handling of animations.
        const auto scale = [&](const fs::path& in, const fs::path& out) {
            std::vector<std::string> arguments = {"scale", in.string(), "-o", out.string()};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            return run_tool(arguments);
        };
        const drawn_animation drawn = c.drawn();
        scratch_directory scratch;
        const fs::path in = scratch.path() / (std::string("in.") + c.format),
                       out = scratch.path() / (std::string("out.") + c.format);
        write_whole_file(in, c.file(drawn));

        // The input is checked against the hand-made canvases before any scaling, so a fault in
        // decoding, disposal or blending shows here and is not mistaken for one in the scaled
        // output.
        const animation source = decoded_animation(read_whole_file(in));
        ASSERT_EQ(source.frames.size(), drawn.shown.size());
        for (std::size_t k = 0; k < drawn.shown.size(); ++k)
            EXPECT_EQ(visible(source.frames[k].picture.pixels), visible(drawn.shown[k])) << "frame " << k + 1;

        const process_result result = scale(in, out);
        ASSERT_EQ(result.exit_code, 0) << result.error;
        const animation scaled = decoded_animation(read_whole_file(out));
        EXPECT_EQ(scaled.plays, drawn.plays);
        ASSERT_EQ(scaled.frames.size(), drawn.shown.size());
        for (std::size_t k = 0; k < drawn.shown.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(k + 1));
            EXPECT_EQ(scaled.frames[k].delay_ms, c.delays_written[k]);
            // Both names are reused and overwritten for each frame, so every still render is read
            // back within the same pass.
            const fs::path frame = scratch.path() / "frame.png", still = scratch.path() / "still.png";
            image picture{drawn.width, drawn.height, drawn.shown[k], true, {}};
            std::vector<std::uint8_t> png;
            std::string error;
            ASSERT_TRUE(encode_png(picture, png, error)) << error;
            write_whole_file(frame, text_of(png));
            const process_result rendered = scale(frame, still);
            ASSERT_EQ(rendered.exit_code, 0) << rendered.error;
            // The expected picture comes from the binary's own still render. This test therefore
            // shows that animations and stills agree, not that the filter itself is right.
            const image expected = decoded_png(read_whole_file(still));
            EXPECT_EQ(scaled.frames[k].picture.width, expected.width);
            EXPECT_EQ(visible(scaled.frames[k].picture.pixels), visible(expected.pixels));
        }
    }
}

TEST(AnimationTest, RefusedInputsAndOutputsLeaveNothingBehind) {
    const std::string gif = gif_file(gif_frames()), apng = apng_file(apng_frames()), webp = webp_file(webp_frames());
    std::string narrow_gif = gif, vast_gif = gif, garbled_gif = gif, garbled_webp = webp;
    // The canvas width is stored low byte first right after the six-byte signature, so this
    // changes 8 to 4 and leaves the height at 6.
    narrow_gif[6] = 4;  // a canvas of 4x6 under frames of 8x6
    vast_gif.replace(6, 4, "\xff\xff\xff\xff");  // 65535x65535
    // Image data and frame bitstreams overwritten past their headers.
    std::fill(garbled_gif.begin() + 60, garbled_gif.end() - 1, '\xa5');
    // Overwriting keeps the length, so this is damaged content and a different case from the
    // truncated files.
    std::fill(garbled_webp.begin() + 80, garbled_webp.end() - 20, '\x5a');
    drawn_animation colourful = webp_frames();
    for (drawn_frame& frame : colourful.frames) {
        // 17x17 makes 289 pixels, just past GIF's 256 colours; 16x16 would still fit.
        frame.width = frame.height = 17;
        frame.pixels.resize(17 * 17);
        // The multiplier is odd, so the products stay distinct in 24 bits and give 289 different
        // colours. All are opaque, so the colour count is the only reason for refusal.
        for (std::uint32_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = 0xFF000000u | (i * 0x10305 & 0xFFFFFF);
    }
    // The canvas has to grow with the frames, because the encoder rejects pictures of another
    // size.
    colourful.width = colourful.height = 17;
    // Exit codes in these cases: 2 for arguments that cannot be honoured, 4 for an input that is
    // corrupt, over a limit or unsuitable, and 5 for a result the output format cannot hold. The
    // half-transparent case uses an input without such pixels, so they come from hq2x's blending.
    // The limit of 100 pixels lies above one frame's 48 and below the 144 of all three, which
    // shows that frames are counted together.
    const struct {
        const char* what;
        std::string input;  // the file in.gif, .webp or .apng as its name says
        std::vector<std::string> arguments;  // after "scale IN"; "@" stands for the scratch directory
        int exit_code;
        const char* message;
    } cases[] = {
        {"unwritable extension", "in.gif", {"-f", "scale2x", "-o", "@/out.jpg"}, 2, "cannot write"},
        {"unknown --format", "in.gif", {"-f", "scale2x", "--format", "bmp", "-o", "@/out"}, 2,
         "--format expects png, apng, gif or webp"},
        {"more than 256 colours as GIF", "colourful.webp", {"-f", "scale2x", "-o", "@/out.gif"}, 5,
         "more than 256 colours, which GIF cannot hold; write WebP or APNG"},
        {"half-transparent pixels as GIF", "in.gif", {"-f", "hq2x", "-o", "@/out.gif"}, 5, "half-transparent pixels"},
        {"truncated GIF", "truncated.gif", {"-f", "scale2x", "-o", "@/out.gif"}, 4, "corrupt GIF"},
        {"GIF frame outside the canvas", "narrow.gif", {"-f", "scale2x", "-o", "@/out.gif"}, 4,
         "frame 1 (8x6 at 0,0) lies outside the 4x6 canvas"},
        {"corrupt GIF", "garbled.gif", {"-f", "scale2x", "-o", "@/out.gif"}, 4, "corrupt GIF"},
        {"absurd GIF canvas", "vast.gif", {"-f", "scale2x", "-o", "@/out.gif"}, 4,
         "3 frames of 65535x65535 pixels are over the limit of 67108864 pixels"},
        {"truncated WebP", "truncated.webp", {"-f", "scale2x", "-o", "@/out.webp"}, 4, "corrupt WebP"},
        {"corrupt WebP", "garbled.webp", {"-f", "scale2x", "-o", "@/out.webp"}, 4, "corrupt WebP"},
        {"APNG stating absurd frames", "absurd.apng", {"-f", "scale2x", "-o", "@/out.apng"}, 4,
         "states 4294967295 frames and holds 3"},
        {"APNG frame outside the canvas", "outside.apng", {"-f", "scale2x", "-o", "@/out.apng"}, 4,
         "frame 2 (2x2 at 4000000000,1) lies outside"},
        {"all frames over the pixel limit", "in.gif", {"-f", "scale2x", "--max-pixels", "100", "-o", "@/out.gif"}, 4,
         "3 frames of 8x6 pixels are over the limit of 100 pixels (--max-pixels)"},
        {"all frames over the memory budget", "in.gif", {"-f", "scale2x", "--memory", "8K", "-o", "@/out.gif"}, 4,
         "(3 frames): 8x6 through Scale2x (2x) needs about"},
        {"--palette source on an animation", "in.gif", {"-f", "hq2x", "--palette", "source", "-o", "@/out.gif"}, 2,
         "--palette source maps to the palette of a still PNG"},
        {"--tile auto on frames without a grid", "in.gif", {"-f", "epx", "--tile", "auto", "-o", "@/out.gif"}, 4,
         "found no grid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh directory with all the inputs, so nothing left by one case can
        // hide or cause a failure in the next.
        scratch_directory scratch;
        write_whole_file(scratch.path() / "in.gif", gif);
        write_whole_file(scratch.path() / "in.apng", apng);
        write_whole_file(scratch.path() / "colourful.webp", webp_file(colourful));
        write_whole_file(scratch.path() / "truncated.gif", gif.substr(0, gif.size() / 2));
        write_whole_file(scratch.path() / "narrow.gif", narrow_gif);
        write_whole_file(scratch.path() / "vast.gif", vast_gif);
        write_whole_file(scratch.path() / "garbled.gif", garbled_gif);
        write_whole_file(scratch.path() / "garbled.webp", garbled_webp);
        // Nine bytes short, so the file is smaller than the size stated in its RIFF header.
        write_whole_file(scratch.path() / "truncated.webp", webp.substr(0, webp.size() - 9));
        write_whole_file(scratch.path() / "absurd.apng", apng_file(apng_frames(), 0xFFFFFFFF));
        write_whole_file(scratch.path() / "outside.apng", apng_file(apng_frames(), std::nullopt, 4000000000u));
        // Taken after the last input is written and before the tool runs, so any difference later
        // is the tool's doing.
        const std::set<std::string> before = names_in(scratch.path());
        std::vector<std::string> arguments = {"scale", (scratch.path() / c.input).string()};
        // Taken by value, because the placeholder is replaced in place: "@/out.gif" becomes a path
        // in this case's directory.
        for (std::string argument : c.arguments) {
            if (argument.starts_with("@")) argument.replace(0, 1, scratch.path().string());
            arguments.push_back(argument);
        }
        const process_result result = run_tool(arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.error;
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
        // Exactly one newline: the refusal must be a single complete line, without further
        // messages after it.
        EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
        // Neither a partial output nor a temporary file may remain after a refusal.
        EXPECT_EQ(names_in(scratch.path()), before);
    }
}

// A loop count past what GIF and WebP store is written as their largest; a still image becomes an
// animation of one frame; -O DIR with --format names each result by the format.
TEST(AnimationTest, LoopCountsStillImagesAndFormatsByName) {
    scratch_directory scratch;
    const fs::path many = scratch.path() / "many.apng", many_webp = scratch.path() / "many.webp";
    // Plays is the last parameter, so the two overrides before it are passed as absent to keep the
    // file otherwise regular.
    write_whole_file(many, apng_file(apng_frames(), std::nullopt, std::nullopt, 4000000000u));
    const process_result looped = run_tool({"scale", many.string(), "-f", "epx", "-o", many_webp.string()});
    ASSERT_EQ(looped.exit_code, 0) << looped.error;
    // WebP keeps the loop count in 16 bits, so 4000000000 must be held at the maximum; plain
    // truncation would give 10240 instead.
    EXPECT_EQ(decoded_animation(read_whole_file(many_webp)).plays, 65535u);

    write_whole_file(scratch.path() / "still.png", read_whole_file(MERVALO_SPRITE));
    // The output directory is not created here, so the run also depends on the tool creating it.
    // The result keeps the input's stem and takes its extension from --format.
    const process_result formats = run_tool({"scale", (scratch.path() / "still.png").string(), "-f", "scale2x",
                                             "--format", "gif", "-O", (scratch.path() / "out").string()});
    ASSERT_EQ(formats.exit_code, 0) << formats.error;
    const animation still = decoded_animation(read_whole_file(scratch.path() / "out" / "still.gif"));
    ASSERT_EQ(still.frames.size(), 1u);
    const fs::path png = scratch.path() / "still-2x.png";
    const process_result rendered = run_tool({"scale", MERVALO_SPRITE, "-f", "scale2x", "-o", png.string()});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.error;
    // The GIF goes through a palette and the PNG does not, so equal pixels show that no colour was
    // lost. This needs a sprite whose scaled result has at most 256 colours and no
    // half-transparent pixels.
    EXPECT_EQ(visible(still.frames[0].picture.pixels), visible(decoded_png(read_whole_file(png)).pixels));
}

// compare of an animation: the original and every result an APNG of the input's frames and delays
// (a PNG that the gallery's <img> plays), each result's frames those scale renders; --crop cuts
// every frame.
TEST(AnimationTest, CompareWritesEveryResultAsAnAnimation) {
    scratch_directory scratch;
    const fs::path in = scratch.path() / "in.gif", gallery = scratch.path() / "gallery";
    const drawn_animation drawn = gif_frames();
    write_whole_file(in, gif_file(drawn));
    // Both passes write to the same gallery, so the cropped one also has to replace the files of
    // the whole one.
    for (const bool cropped : {false, true}) {
        SCOPED_TRACE(cropped ? "cropped" : "whole");
        std::vector<std::string> arguments = {"compare", in.string(), "-o", gallery.string()};
        // A 5x4 cut at (2, 1) covers columns 2 to 6 and rows 1 to 4, inside the 8x6 canvas and
        // touching no edge.
        if (cropped) arguments.insert(arguments.end(), {"--crop", "5x4+2+1"});
        const process_result compared = run_tool(arguments);
        ASSERT_EQ(compared.exit_code, 0) << compared.error;
        const animation original = decoded_animation(read_whole_file(gallery / "original.png"));
        ASSERT_EQ(original.frames.size(), drawn.shown.size());
        EXPECT_EQ(original.width, cropped ? 5u : drawn.width);
        for (const char* filter : {"hq2x", "scale3x"}) {
            // Written as APNG although the input is a GIF, because hq2x makes half-transparent
            // pixels that GIF cannot hold.
            const fs::path scaled = scratch.path() / (std::string(filter) + ".apng");
            std::vector<std::string> scale_arguments = {"scale", in.string(), "-f", filter, "-o", scaled.string()};
            if (cropped) {
                // The crop as scale sees it: the cut frames, written as an animation of their own.
                write_whole_file(scratch.path() / "cut.apng", read_whole_file(gallery / "original.png"));
                // Element 1 is the input path. Scaling frames that are already cut matters at the
                // borders, where a filter would otherwise see pixels outside the crop.
                scale_arguments[1] = (scratch.path() / "cut.apng").string();
            }
            const process_result rendered = run_tool(scale_arguments);
            ASSERT_EQ(rendered.exit_code, 0) << rendered.error;
            // The gallery file is named .png but holds an animation, so it is read with the
            // animation decoder.
            const animation result = decoded_animation(read_whole_file(gallery / (std::string(filter) + ".png")));
            const animation expected = decoded_animation(read_whole_file(scaled));
            ASSERT_EQ(result.frames.size(), expected.frames.size()) << filter;
            for (std::size_t k = 0; k < result.frames.size(); ++k) {
                EXPECT_EQ(result.frames[k].delay_ms, original.frames[k].delay_ms) << filter;
                EXPECT_EQ(visible(result.frames[k].picture.pixels), visible(expected.frames[k].picture.pixels))
                    << filter << ", frame " << k + 1;
            }
        }
    }
}

}  // namespace
}  // namespace mervalo::tool::testing
