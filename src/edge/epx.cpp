// EPX: the EPX rule over the caller's one-pixel margin (no corner pixel read).
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"
#include "pixel/frame_walk.h"
#include "registry/filters.h"

namespace mervalo {

// Only the centre row in[2] is read past its ends, at columns -1 and width; in[1] and in[3] stay
// within 0 to width-1, which keeps the corners unread.
void epx_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        const edge_neighbours p{in[2][x], in[1][x], in[3][x], in[2][x - 1], in[2][x + 1]};
        write_block2(out[0] + 2 * x, out[1] + 2 * x, epx_rule(p));
    }
}

void render_epx(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                std::uint32_t width, std::uint32_t height) {
    // Both row sets share epx_row_plain and differ only in how their vector rows store, so either
    // gives the same picture.
    walk_frame_streaming<2, source_rows{1, 1, missing_rows::read_margin}>(
        simd::chosen(epx_rows), simd::chosen(epx_streaming_rows), pitches_rounded(src_pitch, dst_pitch, 2), src, dst,
        width, height);
}

}  // namespace mervalo
