// The frame walk and row workers that HQ3x and HQ3xS share; they differ in
// how a neighbourhood becomes a pattern, in their rule tables and in how the
// fast row writes a group of four blocks. The plain row, one neighbourhood
// after another, is the form the fast one is tested against, and it serves
// the edge columns and the ends of rows.
//
// Nothing outside the image is read: the first and the last row stand in for
// both of their vertical neighbours (so every row of a frame of height 1 or 2
// sees only itself), and the edge columns for their missing side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hq/hq3x_patterns.h"
#include "hq/hq3x_rules.h"
#include "hq/hq3x_simd.h"
#include "hq/hq3x_weights.h"
#include "pixel/pixel.h"

namespace mervalo::hq::three_by_three {

template <class Classes, const rule_table& Rules>
inline void plain_block(pixel* top, pixel* middle, pixel* bottom, const pixel* above, const pixel* current,
                        const pixel* below, std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
    const neighbourhood w{above[left], above[x],  above[right], current[left], current[right],
                          below[left], below[x], below[right], current[x]};
    block_writers<Rules, plain_window>[Classes::pattern(w)](plain_window{w}, top + 3 * x, middle + 3 * x,
                                                            bottom + 3 * x);
}

// One neighbourhood after another.
template <class Classes, const rule_table& Rules>
void plain_row(pixel* top, pixel* middle, pixel* bottom, const pixel* above, const pixel* current,
               const pixel* below, std::uint32_t width) {
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        plain_block<Classes, Rules>(top, middle, bottom, above, current, below, x, left, right);
    });
}

// Writes the blocks of a group of four lanes that are not all one colour:
// one block writer per lane, chosen by its pattern; a one-colour lane is
// copied without a dispatch.
template <const rule_table& Rules>
struct dispatched_blocks {
#if defined(__SSE2__)
    static void write(const lanes_of_four& group, const __m128i (&)[9], const std::uint32_t (&patterns)[4],
                      unsigned flat, pixel* top, pixel* middle, pixel* bottom) {
        for (unsigned lane = 0; lane < 4; ++lane) {
            pixel *const t = top + 3 * lane, *const m = middle + 3 * lane, *const b = bottom + 3 * lane;
            if (flat >> lane & 1) {
                const pixel c = group.pixels[C][lane];
                t[0] = t[1] = t[2] = m[0] = m[1] = m[2] = b[0] = b[1] = b[2] = c;
            } else {
                block_writers<Rules, lane_window>[patterns[lane]](lane_window{group, lane}, t, m, b);
            }
        }
    }
#endif
};

// Blends the four blocks together by the weights of their patterns, with no
// dispatch at all: on noisy images the pattern changes from pixel to pixel,
// and 256 block writers do not stay in the instruction cache.
template <const weight_table& Weights, const cell_sources& Sources>
struct weighted_blocks {
#if defined(__SSE2__)
    static void write(const lanes_of_four&, const __m128i (&v)[9], const std::uint32_t (&patterns)[4], unsigned,
                      pixel* top, pixel* middle, pixel* bottom) {
        sse2::write_weighted<Weights, Sources>(v, patterns, top, middle, bottom);
    }
#endif
};

// Four neighbourhoods at a time wherever their columns x - 1 to x + 4 lie in
// the image; the edge columns and the rest of the row one at a time. Where
// all four neighbourhoods are one colour the blocks are copies, stored as
// vectors; other groups go to `Blocks`.
template <class Classes, const rule_table& Rules, class Blocks>
void fast_row(pixel* top, pixel* middle, pixel* bottom, const pixel* above, const pixel* current,
              const pixel* below, std::uint32_t width) {
#if defined(__SSE2__)
    const std::ptrdiff_t count = width;
    if (count < 6) return plain_row<Classes, Rules>(top, middle, bottom, above, current, below, width);
    plain_block<Classes, Rules>(top, middle, bottom, above, current, below, 0, 0, 1);
    std::ptrdiff_t x = 1;
    lanes_of_four group;
    __m128i v[9];
    for (; x + 4 < count; x += 4) {
        pixel *const top_x = top + 3 * x, *const middle_x = middle + 3 * x, *const bottom_x = bottom + 3 * x;
        const unsigned flat = unsigned(_mm_movemask_ps(_mm_castsi128_ps(
            sse2::load_group(group, v, above, current, below, x))));
        if (flat == 0xF) {
            sse2::write_flat(v[C], top_x, middle_x, bottom_x);
            continue;
        }
        alignas(16) std::uint32_t patterns[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(patterns), Classes::patterns(group, v));
        Blocks::write(group, v, patterns, flat, top_x, middle_x, bottom_x);
    }
    for (; x < count - 1; ++x) plain_block<Classes, Rules>(top, middle, bottom, above, current, below, x, x - 1, x + 1);
    plain_block<Classes, Rules>(top, middle, bottom, above, current, below, count - 1, count - 2, count - 1);
#else
    plain_row<Classes, Rules>(top, middle, bottom, above, current, below, width);
#endif
}

using row_worker = void (*)(pixel* top, pixel* middle, pixel* bottom, const pixel* above, const pixel* current,
                            const pixel* below, std::uint32_t width);

// Both pitches are used as they are given.
template <row_worker Row>
void render_blocks(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                   std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return;
    const std::ptrdiff_t last = std::ptrdiff_t(height) - 1;
    for (std::ptrdiff_t y = 0; y <= last; ++y) {
        const pixel* current = row_at(src, src_pitch, y);
        // One distance up and down: none in the first and the last row.
        const std::ptrdiff_t vertical = y > 0 && y < last ? src_pitch : 0;
        pixel* top = row_at(dst, dst_pitch, 3 * y);
        Row(top, row_at(top, dst_pitch, 1), row_at(top, dst_pitch, 2), row_at(current, vertical, -1), current,
            row_at(current, vertical, 1), width);
    }
}

}  // namespace mervalo::hq::three_by_three
