// The frame walk every filter shares: source row after source row, the rows
// of its block row and the source rows around it found once per row by the
// filter's layout and border policy, handed to its row worker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixel/pixel.h"
#include "simd/targets.h"
#include "simd/walk.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace mervalo {

// Where the rows of a frame lie, in bytes: from one source row to the next,
// from the first row of one block row to the next, and from one row of a
// block row to the next.
struct frame_layout {
    std::ptrdiff_t source_row, block_row, block_inner_row;
};

// Pitches as they are given, or rounded down to whole pixels.
constexpr frame_layout pitches_as_given(std::int32_t src_pitch, std::int32_t dst_pitch, std::ptrdiff_t scale) {
    return {src_pitch, scale * std::ptrdiff_t(dst_pitch), dst_pitch};
}
constexpr frame_layout pitches_rounded(std::int32_t src_pitch, std::int32_t dst_pitch, std::ptrdiff_t scale) {
    return {whole_pixels(src_pitch), scale * whole_pixels(dst_pitch), whole_pixels(dst_pitch)};
}
// How a filter reads the pitches it is given, as the two above.
using pitch_policy = frame_layout (*)(std::int32_t src_pitch, std::int32_t dst_pitch, std::ptrdiff_t scale);

// What stands in for a source row outside the image: the caller's margin is
// read; or the nearest edge row; or, in the first and the last row, the row
// itself on both sides (the first row does not see the second either).
enum class missing_rows { read_margin, nearest_row, row_itself };

// The source rows a row worker sees: in[2 - above] to in[2 + below].
struct source_rows {
    int above, below;
    missing_rows missing;
};

// The rows of block row y and the source rows its row worker sees, in a
// frame whose last row is `last`.
template <std::ptrdiff_t Scale, source_rows Rows>
struct block_rows {
    pixel* out[3];
    const pixel* in[5] = {};

    block_rows(const frame_layout& layout, const pixel* src, pixel* dst, std::ptrdiff_t y, std::ptrdiff_t last) {
        pixel* const top = row_at(dst, layout.block_row, y);
        out[0] = top;
        out[1] = row_at(top, layout.block_inner_row, 1);
        out[2] = Scale == 3 ? row_at(top, layout.block_inner_row, 2) : nullptr;
        const bool edge = y == 0 || y == last;
        for (std::ptrdiff_t k = -Rows.above; k <= Rows.below; ++k) {
            std::ptrdiff_t source_y = y + k;
            if constexpr (Rows.missing == missing_rows::nearest_row)
                source_y = source_y < 0 ? 0 : source_y > last ? last : source_y;
            else if constexpr (Rows.missing == missing_rows::row_itself)
                source_y = edge ? y : source_y;
            in[2 + k] = row_at(src, layout.source_row, source_y);
        }
    }
};

template <std::ptrdiff_t Scale, source_rows Rows>
void walk_frame(row_worker row, const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                std::uint32_t height) {
    if (width == 0 || height == 0) return;
    const std::ptrdiff_t last = std::ptrdiff_t(height) - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        const block_rows<Scale, Rows> rows(layout, src, dst, y, last);
        row(rows.out, rows.in, width);
    }
}

// Outputs of at least this many bytes are written with streaming stores,
// which bypass the caches: such a frame does not stay in them anyway, and a
// store that misses must otherwise read its line before writing it. Smaller
// outputs stay in the caches, where the host finds them.
inline constexpr std::uint64_t streaming_output_bytes = std::uint64_t{24} << 20;

template <std::ptrdiff_t Scale>
constexpr bool streams_output(std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{width} * height * Scale * Scale * sizeof(pixel) >= streaming_output_bytes;
}

// Orders the streaming stores made so far before the stores that follow.
inline void order_streaming_stores() {
#if defined(__x86_64__) || defined(_M_X64)
    _mm_sfence();
#endif
}

// The one choice of streaming stores: render(cached), or where the output
// is large render(streaming), the twin (row, frame, or a tag the frame
// reads) that writes with streaming stores where the blocks allow, which
// are then ordered before the stores that follow.
template <std::ptrdiff_t Scale, class Cached, class Streaming, class Render>
void render_streaming_where_large(std::uint32_t width, std::uint32_t height, Cached cached, Streaming streaming,
                                  Render render) {
    if (!streams_output<Scale>(width, height)) return render(cached);
    render(streaming);
    order_streaming_stores();
}

// As walk_frame with the row `cached`, or with `streaming`, its twin that
// writes with streaming stores, where the output is large.
template <std::ptrdiff_t Scale, source_rows Rows>
void walk_frame_streaming(row_worker cached, row_worker streaming, const frame_layout& layout, const pixel* src,
                          pixel* dst, std::uint32_t width, std::uint32_t height) {
    render_streaming_where_large<Scale>(width, height, cached, streaming, [&](row_worker row) {
        walk_frame<Scale, Rows>(row, layout, src, dst, width, height);
    });
}

// The frame function of a filter that walks its rows: the row of `cached`
// chosen for this processor, or of `streaming` for a large output, sees the
// source rows Rows, the pitches read by Pitches.
template <std::ptrdiff_t Scale, source_rows Rows, pitch_policy Pitches, const simd::row_set& Cached,
          const simd::row_set& Streaming>
void render_walked(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch, std::uint32_t width,
                   std::uint32_t height) {
    walk_frame_streaming<Scale, Rows>(simd::chosen(Cached), simd::chosen(Streaming),
                                      Pitches(src_pitch, dst_pitch, Scale), src, dst, width, height);
}

// For a frame walked in strips: the first column from `from` on at which
// the blocks of every destination row start a cache line, where the same
// columns of every row may be written with streaming stores; -1 where its
// rows lie apart by other than whole lines.
template <std::ptrdiff_t Scale>
std::ptrdiff_t streaming_frame_column(const frame_layout& layout, pixel* dst, std::ptrdiff_t from) {
    if (layout.block_row % cache_line_bytes != 0 || layout.block_inner_row % cache_line_bytes != 0) return -1;
    pixel* const rows[3] = {dst, dst, dst};
    return first_streaming_column<Scale>(rows, from);
}

// The walk for a row worker that carries what it finds in one row down to
// the next: the columns [first, end) in strips of `strip` columns, each
// strip from the top row to the bottom before the next one.
// row(out, in, x, count, top) writes the blocks of columns [x, x + count) of
// a row, top true in the first row of a strip.
template <std::ptrdiff_t Scale, source_rows Rows, class Row>
void walk_frame_in_strips(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t height,
                          std::ptrdiff_t first, std::ptrdiff_t end, std::ptrdiff_t strip, Row row) {
    const std::ptrdiff_t last = std::ptrdiff_t(height) - 1;
    for (std::ptrdiff_t x = first; x < end; x += strip) {
        const std::ptrdiff_t count = end - x < strip ? end - x : strip;
        for (std::ptrdiff_t y = 0; y <= last; ++y) {
            const block_rows<Scale, Rows> rows(layout, src, dst, y, last);
            row(rows.out, rows.in, x, count, y == 0);
        }
    }
}

// A filter's frame for one instruction set, for filters whose vector rows
// carry what they find down the frame: the plain one first, then one per
// instruction set, as a row set.
using frame_worker = void (*)(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,
                              std::uint32_t height);
using frame_set = std::array<frame_worker, simd::target_names.size()>;

// Renders with the frame `cached`, or with `streaming`, its twin that writes
// with streaming stores where the blocks allow, where the output is large.
template <std::ptrdiff_t Scale>
void render_frame_streaming(frame_worker cached, frame_worker streaming, const frame_layout& layout,
                            const pixel* src, pixel* dst, std::uint32_t width, std::uint32_t height) {
    render_streaming_where_large<Scale>(width, height, cached, streaming,
                                        [&](frame_worker frame) { frame(layout, src, dst, width, height); });
}

}  // namespace mervalo

#define MERVALO_DECLARE_FRAME_IN(target, name)                                                            \
    namespace target {                                                                                    \
    void name(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width, std::uint32_t height); \
    }
#define MERVALO_DECLARE_VECTOR_FRAMES(name) MERVALO_EACH_TARGET(MERVALO_DECLARE_FRAME_IN, name)
#define MERVALO_FRAME_SET(plain, name) ::mervalo::frame_set{&plain MERVALO_EACH_TARGET(MERVALO_ROW_IN, name)}
// Defines the frames prefix##_frame and prefix##_streaming_frame from the
// template storing<bool Streaming>, as MERVALO_STORING_ROWS the rows.
#define MERVALO_STORING_FRAMES(prefix, storing)                                                                  \
    void prefix##_frame(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,           \
                        std::uint32_t height) {                                                                  \
        storing<false>(layout, src, dst, width, height);                                                         \
    }                                                                                                            \
    void prefix##_streaming_frame(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width, \
                                  std::uint32_t height) {                                                        \
        storing<true>(layout, src, dst, width, height);                                                          \
    }
