// Every vector row against the plain row of its filter: the same blocks, bit
// for bit, for every instruction set this processor runs and for the rows
// compiled over one lane, on random rows of every width around the vector
// widths and the pieces a row handles at once, of every content kind, of
// flat runs that break anywhere inside a vector and of runs broken by single
// pixels or repeated from the row above. Every source and destination row is
// its own allocation of exactly what a row worker may read or write (the
// source row with the filter's margin columns), so a read or store past it
// shows under AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hq/hq_filters.h"
#include "hq_colours.h"
#include "registry/filter_rows.h"
#include "registry/registry.h"
#include "simd/targets.h"
#include "support/frame.h"
#include "support/rows.h"

namespace mervalo {
#define MERVALO_IN_SCALAR(declare, worker) declare(scalar, worker)
#define MERVALO_DECLARE_ONE_LANE(name, display, workers, widest) MERVALO_VECTOR_WORKERS(MERVALO_IN_SCALAR, name, workers)
MERVALO_FILTERS(MERVALO_DECLARE_ONE_LANE)
}  // namespace mervalo

namespace mervalo::testing {
namespace {

// A filter by its registry id, whose entry gives its name, scale and margin.
struct filter_rows {
    std::uint32_t id;
    simd::row_set rows;
    row_worker one_lane;

    const filter_entry& entry() const { return filter_table[id]; }
};

std::string label(const filter_rows& f) {
    std::string name = f.entry().name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

void PrintTo(const filter_rows& f, std::ostream* out) { *out << label(f); }

class RowWorkers : public ::testing::TestWithParam<filter_rows> {};

// Runs of one colour from a small palette that includes words differing only
// in bits 24-31, with rows that often repeat the one above: large flat areas
// broken by edges at any position within a vector.
void fill_flat_runs(frame& f, std::mt19937& rng) {
    const pixel palette[] = {0x102030, 0x01102030, 0x102031, 0xF0E0D0, 0xFF000000, 0x000000};
    const std::ptrdiff_t m = f.margin();
    for (std::ptrdiff_t y = -m; y < f.height() + m; ++y) {
        if (y > -m && rng() % 2 == 0) {
            for (std::ptrdiff_t x = -m; x < f.width() + m; ++x) f.at(x, y) = f.at(x, y - 1);
            continue;
        }
        pixel colour = palette[rng() % std::size(palette)];
        for (std::ptrdiff_t x = -m; x < f.width() + m; ++x) {
            if (rng() % 8 == 0) colour = palette[rng() % std::size(palette)];
            f.at(x, y) = colour;
        }
    }
}

// Flat runs of a few colours, the colour changing now and then, with single
// pixels that differ a little or only in bits 24-31: the writers of several
// blocks at once meet mixed groups at every offset.
void fill_specked_runs(frame& f, std::mt19937& rng) {
    const pixel colours[] = {0x20A040, 0x106020, 0x7F3F1F, 0x101010, 0xFFFFFF};
    pixel colour = colours[0];
    f.fill([&](std::ptrdiff_t, std::ptrdiff_t) {
        const unsigned roll = rng() % 64;
        if (roll == 0) colour = colours[rng() % std::size(colours)];
        if (roll == 1) return colour ^ 0x01000000u;
        if (roll == 2) return colour + 0x080808u;
        return colour;
    });
}

// Rows of runs: a few colours (one of them again with bits 24-31 set, one a
// near neighbour), runs of 1 to 24 pixels, and rows that mostly repeat the
// row above, so that whole vectors are one colour and others only partly.
void fill_repeated_runs(frame& f, std::mt19937& rng) {
    const pixel base = rng() & 0xFFFFFF;
    const pixel palette[] = {base, base | 0x80000000u, near_colour(base, rng, 3), pixel(rng() & 0xFFFFFF)};
    for (std::ptrdiff_t y = 0; y < f.height(); ++y) {
        const bool repeat = y > 0 && rng() % 4 != 0;
        std::ptrdiff_t x = -1;
        while (x <= f.width()) {
            const pixel colour = palette[rng() % std::size(palette)];
            const std::ptrdiff_t run = 1 + std::ptrdiff_t(rng() % 24);
            for (std::ptrdiff_t end = std::min(f.width() + 1, x + run); x < end; ++x)
                f.at(x, y) = repeat && rng() % 8 != 0 ? f.at(x, y - 1) : colour;
        }
    }
}

// The five source rows of `source` (the third is the current one), each
// allocated with the filter's margin columns only.
struct source_block {
    rows pixels;
    const pixel* in[5];

    source_block(const filter_rows& f, const frame& source) : pixels(5) {
        const margin_read& margin = f.entry().margin;
        const std::ptrdiff_t width = source.width(), left = margin.left, right = margin.right;
        for (std::ptrdiff_t y = 0; y < 5; ++y) {
            std::vector<pixel>& row = pixels[std::size_t(y)];
            row.resize(std::size_t(left + width + right));
            for (std::ptrdiff_t x = -left; x < width + right; ++x) row[std::size_t(x + left)] = source.at(x, y);
            in[y] = row.data() + left;
        }
    }
};

// One block row from the source rows of `source`, each destination row
// exactly as wide as the blocks.
rows block_row(const filter_rows& f, row_worker worker, const frame& source) {
    const std::ptrdiff_t scale = f.entry().scale;
    const source_block in(f, source);
    rows out = marked_rows(std::size_t(scale), std::size_t(scale * source.width()));
    pixel* out_rows[3] = {};
    for (std::ptrdiff_t r = 0; r < scale; ++r) out_rows[r] = out[std::size_t(r)].data();
    worker(out_rows, in.in, source.width());
    return out;
}

struct tested_row {
    std::string name;
    row_worker row;
};

// The vector rows this processor runs, and the one-lane rows.
std::vector<tested_row> vector_rows(const filter_rows& f) {
    std::vector<tested_row> tested{{"one lane", f.one_lane}};
    for (std::size_t t = 1; t <= simd::best_target(); ++t) tested.push_back({simd::target_names[t], f.rows[t]});
    return tested;
}

TEST_P(RowWorkers, VectorRowsMatchThePlainRow) {
    const filter_rows& f = GetParam();
    std::mt19937 rng(2024);
    struct kind {
        std::string name;
        int rounds;
        void (*fill)(frame&, std::mt19937&);
        content random;
    };
    std::vector<kind> kinds{{"flat runs", 6, fill_flat_runs, content::few_colours},
                            {"specked runs", 4, fill_specked_runs, content::few_colours},
                            {"repeated runs", 2, fill_repeated_runs, content::few_colours}};
    for (content c : all_contents) kinds.push_back({to_string(c), 6, nullptr, c});
    for (const tested_row& tested : vector_rows(f)) {
        for (std::ptrdiff_t width : row_widths({63, 64, 65, 127, 128, 129, 130, 131, 255, 256, 257, 258, 1023})) {
            for (const kind& k : kinds) {
                for (int round = 0; round < k.rounds; ++round) {
                    frame source(width, 5, 2);
                    if (k.fill)
                        k.fill(source, rng);
                    else
                        fill_random(source, k.random, rng);
                    ASSERT_TRUE(same_rows(block_row(f, f.rows[0], source), block_row(f, tested.row, source)))
                        << label(f) << " " << tested.name << " width " << width << " " << k.name;
                }
            }
        }
    }
}

#define MERVALO_FILTER_ROWS(name, display, workers, widest) filter_rows{filter_id::name, name##_rows, scalar::name##_row},
const filter_rows every_filters_rows[] = {MERVALO_FILTERS(MERVALO_FILTER_ROWS)};

INSTANTIATE_TEST_SUITE_P(AllFilters, RowWorkers, ::testing::ValuesIn(every_filters_rows),
                         [](const ::testing::TestParamInfo<filter_rows>& info) { return label(info.param); });

// The rows with streaming stores, which write whole cache lines only from
// the first column whose blocks start one in every destination row: the
// destination rows lie in one buffer, a whole number of lines apart, their
// first block at every pixel of a line, and the rows must equal the plain
// row's without a store outside the blocks.
class StreamingRows : public ::testing::TestWithParam<filter_rows> {};

// The pixels from the start of a buffer to its first cache line.
std::ptrdiff_t pixels_to_line(const std::vector<pixel>& buffer) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(buffer.data());
    return std::ptrdiff_t((0 - address) % cache_line_bytes) / std::ptrdiff_t(sizeof(pixel));
}

std::vector<pixel> block_row_in_lines(const filter_rows& f, row_worker worker, const frame& source,
                                      std::ptrdiff_t first_pixel) {
    constexpr std::ptrdiff_t line = cache_line_bytes / std::ptrdiff_t(sizeof(pixel));
    const std::ptrdiff_t width = source.width(), scale = f.entry().scale;
    const std::ptrdiff_t pitch = (scale * width + line) / line * line + line;
    std::vector<pixel> buffer(std::size_t(scale * pitch + 2 * line), canvas::marker);
    const std::ptrdiff_t to_line = pixels_to_line(buffer);
    pixel* out[3] = {};
    for (std::ptrdiff_t r = 0; r < scale; ++r) out[r] = buffer.data() + to_line + first_pixel + r * pitch;
    worker(out, source_block(f, source).in, width);
    const auto first_line = buffer.begin() + to_line;
    return {first_line, first_line + scale * pitch + line};
}

TEST_P(StreamingRows, MatchThePlainRow) {
    const filter_rows& f = GetParam();
    std::mt19937 rng(2025);
    for (const tested_row& tested : vector_rows(f))
        for (std::ptrdiff_t width : row_widths({63, 64, 65, 127, 128, 129, 130, 131, 255, 256, 257}))
            for (std::ptrdiff_t first_pixel = 0; first_pixel < 16; ++first_pixel) {
                frame source(width, 5, 2);
                fill_random(source, content::few_colours, rng);
                ASSERT_EQ(block_row_in_lines(f, f.rows[0], source, first_pixel),
                          block_row_in_lines(f, tested.row, source, first_pixel))
                    << label(f) << " " << tested.name << " width " << width << " first pixel " << first_pixel;
            }
}

#define MERVALO_STREAMING_ROWS_walked_rows(name) \
    filter_rows{filter_id::name, name##_streaming_rows, scalar::name##_streaming_row},
#define MERVALO_STREAMING_ROWS_hq_frames(name)
#define MERVALO_STREAMING_ROWS_hq_streaming_frames(name)
#define MERVALO_STREAMING_ROWS(name, display, workers, widest) MERVALO_STREAMING_ROWS_##workers(name)
const filter_rows streaming_rows[] = {MERVALO_FILTERS(MERVALO_STREAMING_ROWS)};

INSTANTIATE_TEST_SUITE_P(StreamingFilters, StreamingRows, ::testing::ValuesIn(streaming_rows),
                         [](const ::testing::TestParamInfo<filter_rows>& info) { return label(info.param); });

// The frames whose vector rows carry what they find in one row down strips
// of columns, against the frame of the plain row: frames narrower than a
// vector, as wide as one or several strips or just past them, and as high
// as one, two or several rows, the first and last rows seeing themselves.
struct filter_frames {
    std::uint32_t id;
    frame_set frames;
    frame_worker one_lane;
    pitch_policy layout;
    std::ptrdiff_t scale;
};

// The frames of the HQ filters, and their streaming twins where they have
// them.
#define MERVALO_FRAMES_OF(name, set, one_lane) \
    filter_frames{filter_id::name, set, one_lane, name##_traits::pitches, mervalo_facts_of(filter_id::name).scale},
#define MERVALO_HQ_FRAMES_walked_rows(name)
#define MERVALO_HQ_FRAMES_hq_frames(name) MERVALO_FRAMES_OF(name, name##_frames, scalar::name##_frame)
#define MERVALO_HQ_FRAMES_hq_streaming_frames(name) MERVALO_HQ_FRAMES_hq_frames(name)
#define MERVALO_HQ_FRAMES(name, display, workers, widest) MERVALO_HQ_FRAMES_##workers(name)
const filter_frames hq_frames[] = {MERVALO_FILTERS(MERVALO_HQ_FRAMES)};
#define MERVALO_STRIP_STREAMED_walked_rows(name)
#define MERVALO_STRIP_STREAMED_hq_frames(name) MERVALO_HQ_FRAMES_hq_frames(name)
#define MERVALO_STRIP_STREAMED_hq_streaming_frames(name)
#define MERVALO_STRIP_STREAMED(name, display, workers, widest) MERVALO_STRIP_STREAMED_##workers(name)
const filter_frames frames_streaming_their_strips[] = {MERVALO_FILTERS(MERVALO_STRIP_STREAMED)};
#define MERVALO_STREAMING_FRAMES_walked_rows(name)
#define MERVALO_STREAMING_FRAMES_hq_frames(name)
#define MERVALO_STREAMING_FRAMES_hq_streaming_frames(name) \
    MERVALO_FRAMES_OF(name, name##_streaming_frames, scalar::name##_streaming_frame)
#define MERVALO_STREAMING_FRAMES(name, display, workers, widest) MERVALO_STREAMING_FRAMES_##workers(name)
const filter_frames streaming_frames[] = {MERVALO_FILTERS(MERVALO_STREAMING_FRAMES)};

TEST(FrameWorkers, VectorFramesMatchThePlainFrame) {
    std::mt19937 rng(7);
    for (const filter_frames& f : hq_frames) {
        std::vector<std::pair<std::string, frame_worker>> tested{{"one lane", f.one_lane}};
        for (std::size_t t = 1; t <= simd::best_target(); ++t) tested.emplace_back(simd::target_names[t], f.frames[t]);
        for (const auto& [name, worker] : tested)
            for (std::ptrdiff_t width : {1, 2, 3, 4, 5, 6, 9, 10, 11, 17, 31, 32, 33, 129, 130, 131, 132, 133, 259, 300,
                                                      1025, 1026, 1027, 1034, 2051, 2060})
                for (std::ptrdiff_t height : {1, 2, 3, 7})
                    for (int kind = 0; kind < 3; ++kind) {
                        frame source(width, height, 2);
                        if (kind == 0) fill_flat_runs(source, rng);
                        else if (kind == 1) fill_repeated_runs(source, rng);
                        else fill_random(source, content::near_colours, rng);
                        canvas expected(f.scale * width, f.scale * height, 3),
                            actual(f.scale * width, f.scale * height, 3);
                        const auto render = [&](frame_worker w, canvas& out) {
                            w(f.layout(source.pitch(), out.pitch(), f.scale), source.origin(), out.origin(),
                              std::uint32_t(width), std::uint32_t(height));
                        };
                        render(f.frames[0], expected);
                        render(worker, actual);
                        ASSERT_EQ(expected.pixels(), actual.pixels())
                            << filter_table[f.id].name << " " << name << " " << width << "x" << height << " kind "
                            << kind << ": " << first_difference(expected.pixels(), actual.pixels(), f.scale * width);
                        ASSERT_TRUE(actual.padding_untouched());
                    }
    }
}

// The frames without streaming twins (HQ2x, HQ2xS), whose strips stream
// where the output is large enough to be written with streaming stores, into
// rows a whole number of cache lines apart whose first block lies at
// several pixels of a line: the vector frames equal the plain frame and
// change nothing between the rows.
TEST(FrameWorkers, StreamedFramesMatchThePlainFrame) {
    constexpr std::ptrdiff_t line = cache_line_bytes / std::ptrdiff_t(sizeof(pixel));
    constexpr std::ptrdiff_t width = 2051, height = 770, scale = 2;
    static_assert(streams_output<scale>(width, height));
    constexpr std::ptrdiff_t pitch = (scale * width + line) / line * line;
    std::mt19937 rng(11);
    frame source(width, height, 2);
    fill_flat_runs(source, rng);
    for (const filter_frames& f : frames_streaming_their_strips) {
        ASSERT_EQ(f.scale, scale) << filter_table[f.id].name;
        std::vector<std::pair<std::string, frame_worker>> tested{{"one lane", f.one_lane}};
        for (std::size_t t = 1; t <= simd::best_target(); ++t) tested.emplace_back(simd::target_names[t], f.frames[t]);
        for (const std::ptrdiff_t first_pixel : {0, 3, 13}) {
            const auto render = [&](frame_worker w) {
                std::vector<pixel> buffer(std::size_t(scale * height * pitch + 2 * line), canvas::marker);
                const std::ptrdiff_t to_line = pixels_to_line(buffer);
                w(f.layout(source.pitch(), std::int32_t(pitch * sizeof(pixel)), scale), source.origin(),
                  buffer.data() + to_line + first_pixel, width, height);
                return std::vector<pixel>(buffer.begin() + to_line, buffer.begin() + to_line + scale * height * pitch);
            };
            const std::vector<pixel> expected = render(f.frames[0]);
            for (const auto& [name, worker] : tested)
                ASSERT_EQ(expected, render(worker))
                    << filter_table[f.id].name << " " << name << " first pixel " << first_pixel;
        }
    }
}

// The frames with streaming stores, as the rows with them: the destination
// rows a whole number of lines apart, their first block at every pixel of a
// line, frames as wide as a few vectors, one strip or just past it.
TEST(FrameWorkers, StreamingFramesMatchThePlainFrame) {
    constexpr std::ptrdiff_t line = cache_line_bytes / std::ptrdiff_t(sizeof(pixel));
    std::mt19937 rng(8);
    for (const filter_frames& f : streaming_frames) {
        std::vector<std::pair<std::string, frame_worker>> tested{{"one lane", f.one_lane}};
        for (std::size_t t = 1; t <= simd::best_target(); ++t) tested.emplace_back(simd::target_names[t], f.frames[t]);
        for (const auto& [name, worker] : tested)
            for (std::ptrdiff_t width : {10, 17, 26, 33, 41, 58, 131, 2051, 2060})
                for (std::ptrdiff_t first_pixel = 0; first_pixel < line; ++first_pixel) {
                    const std::ptrdiff_t height = 2;
                    frame source(width, height, 2);
                    fill_repeated_runs(source, rng);
                    const std::ptrdiff_t pitch = (f.scale * width + line) / line * line + line;
                    const auto render = [&](frame_worker w) {
                        std::vector<pixel> buffer(std::size_t(f.scale * height * pitch + 2 * line), canvas::marker);
                        const std::ptrdiff_t to_line = pixels_to_line(buffer);
                        w(f.layout(source.pitch(), std::int32_t(sizeof(pixel) * pitch), f.scale), source.origin(),
                          buffer.data() + to_line + first_pixel, std::uint32_t(width), std::uint32_t(height));
                        return std::vector<pixel>(buffer.begin() + to_line, buffer.end() - line + to_line);
                    };
                    ASSERT_EQ(render(f.frames[0]), render(worker))
                        << filter_table[f.id].name << " " << name << " width " << width << " first pixel "
                        << first_pixel;
                }
    }
}

#if defined(MERVALO_X86_64_TARGETS)
// The library asks the processor itself; the compiler's runtime asks it its
// own way. The suite runs natively and on emulated processors, where
// MERVALO_EXPECTED_TARGET names the set the library must choose.
TEST(InstructionSet, FramesRenderWithTheBestSetThisProcessorRuns) {
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl");
    const std::string expected = avx512 ? "avx512" : __builtin_cpu_supports("avx2") ? "avx2" : "sse2";
    const std::string chosen = simd::target_names[simd::best_target()];
    std::printf("rendering with %s\n", chosen.c_str());
    EXPECT_EQ(chosen, expected);
    if (const char* named = std::getenv("MERVALO_EXPECTED_TARGET")) {
        EXPECT_EQ(chosen, named);
    }
}
#endif

// The rows above are tested for the sets this processor runs; the others
// are said to be untested here.
TEST(InstructionSet, EverySetOfTheBuildIsTestedHere) {
    std::string untested;
    for (std::size_t t = simd::best_target() + 1; t < simd::target_names.size(); ++t)
        untested += std::string(untested.empty() ? "" : ", ") + simd::target_names[t];
    if (!untested.empty()) GTEST_SKIP() << "this processor lacks " << untested << ": those rows are not tested here";
}

}  // namespace
}  // namespace mervalo::testing
