// The SaI traversal four pixels at a time with SSE2. The window of four
// neighbouring pixels is held as sixteen vectors, one per position, each
// loaded from the source row at that position's column offset; a filter's
// `decide4` turns them into four blocks by lane masks, branching only to skip
// work that no lane of the four needs.
// Four pixels whose cores are all of one colour become four copies of it in
// every filter of the family, so such runs skip the rules. The last pixels of
// a row go through the plain traversal, so the vector loads reach exactly the
// columns the plain one reads.
#pragma once

#if defined(__SSE2__)

#include "edge/sse2.h"
#include "sai/window.h"

namespace mervalo {

struct sai_window4 {
    sse2::vec a0, a1, a2, a3;
    sse2::vec b0, b1, b2, b3;
    sse2::vec c0, c1, c2, c3;
    sse2::vec d0, d1, d2, d3;
};

struct sai_block4 {
    sse2::vec top_left, top_right, bottom_left, bottom_right;
};

namespace sai_sse2 {

using sse2::vec;

inline vec add(vec a, vec b) { return _mm_add_epi32(a, b); }
// True when the mask is set in all four lanes.
inline bool all_lanes(vec mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }

// The averages of averages.h, lane by lane.
inline vec half_mix(vec a, vec b) {
    using namespace sse2;
    const vec halves = splat(0x7F7F7Fu);
    return add(add(shift_right(a, 1) & halves, shift_right(b, 1) & halves), a & b & splat(0x010101u));
}

inline vec half_mix_eq(vec a, vec b) { return sse2::select(sse2::equal(a, b), a, half_mix(a, b)); }

inline vec quarter_mix(vec a, vec b, vec c, vec d) {
    using namespace sse2;
    const vec quarters = splat(0x3F3F3Fu), low = splat(0x030303u);
    const vec sum = add(add(shift_right(a, 2) & quarters, shift_right(b, 2) & quarters),
                        add(shift_right(c, 2) & quarters, shift_right(d, 2) & quarters));
    const vec remainders = add(add(a & low, b & low), add(c & low, d & low));
    return add(sum, shift_right(remainders, 2) & low);
}

inline vec quarter_mix_3_1(vec a, vec b) {
    using namespace sse2;
    const vec quarters = splat(0x3F3F3Fu), low = splat(0x030303u);
    const vec qa = shift_right(a, 2) & quarters, ra = a & low;
    const vec sum = add(add(qa, add(qa, qa)), shift_right(b, 2) & quarters);
    const vec remainders = add(add(ra, add(ra, ra)), b & low);
    return add(sum, shift_right(remainders, 2) & low);
}

// diagonal_vote of window.h in each lane: a solid X pair is a mask of -1.
inline vec diagonal_vote(const sai_window4& w, vec X, vec Y) {
    using namespace sse2;
    vec vote = _mm_setzero_si128();
    const auto pair = [&](vec p, vec q) {
        const vec solid_x = equal(p, X) & equal(q, X);
        const vec solid_y = and_not(solid_x, equal(p, Y) & equal(q, Y));
        vote = _mm_sub_epi32(add(vote, solid_x), solid_y);
    };
    pair(w.b0, w.a1);
    pair(w.b3, w.a2);
    pair(w.c0, w.d1);
    pair(w.c3, w.d2);
    return vote;
}

// mix() where the mask holds and `otherwise` elsewhere; mix() is formed only
// when some lane needs it, as the rules that call for it are rare.
template <class Mix>
inline vec select_formed(vec mask, Mix mix, vec otherwise) {
    return sse2::no_lane(mask) ? otherwise : sse2::select(mask, mix(), otherwise);
}

// The vote where `both` diagonals hold, 0 in all lanes when none of them
// crosses two colours: on a uniform core no filter's cells depend on it.
inline vec crossing_vote(const sai_window4& w, vec X, vec Y, vec both) {
    if (sse2::no_lane(sse2::and_not(sse2::equal(w.b1, w.b2), both))) return _mm_setzero_si128();
    return diagonal_vote(w, X, Y);
}

template <bool Left, bool Right>
inline void load_row(vec& p0, vec& p1, vec& p2, vec& p3, const pixel* row) {
    if constexpr (Left) p0 = sse2::load(row - 1);
    p1 = sse2::load(row);
    p2 = sse2::load(row + 1);
    if constexpr (Right) p3 = sse2::load(row + 2);
}

}  // namespace sai_sse2

// As sai_row, four pixels per step while four remain.
template <class Filter>
void sai_row_sse2(pixel* top, pixel* bottom, const pixel* const rows[4], std::ptrdiff_t width) {
    using namespace sse2;
    constexpr sai_footprint f = Filter::reads;
    std::ptrdiff_t x = 0;
    for (; x + 4 <= width; x += 4) {
        sai_window4 w{};
        w.b1 = load(rows[1] + x), w.b2 = load(rows[1] + x + 1);
        w.c1 = load(rows[2] + x), w.c2 = load(rows[2] + x + 1);
        if (sai_sse2::all_lanes(equal(w.b1, w.b2) & equal(w.b1, w.c1) & equal(w.b1, w.c2))) {
            store_pairs(top + 2 * x, w.b1, w.b1);
            store_pairs(bottom + 2 * x, w.b1, w.b1);
            continue;
        }
        sai_sse2::load_row<f.a.left, f.a.right>(w.a0, w.a1, w.a2, w.a3, rows[0] + x);
        sai_sse2::load_row<f.b.left, f.b.right>(w.b0, w.b1, w.b2, w.b3, rows[1] + x);
        sai_sse2::load_row<f.c.left, f.c.right>(w.c0, w.c1, w.c2, w.c3, rows[2] + x);
        sai_sse2::load_row<f.d.left, f.d.right>(w.d0, w.d1, w.d2, w.d3, rows[3] + x);
        const sai_block4 b = Filter::decide4(w);
        store_pairs(top + 2 * x, b.top_left, b.top_right);
        store_pairs(bottom + 2 * x, b.bottom_left, b.bottom_right);
    }
    if (x == width) return;
    const pixel* const rest[4] = {rows[0] + x, rows[1] + x, rows[2] + x, rows[3] + x};
    sai_row<Filter>(top + 2 * x, bottom + 2 * x, rest, width - x);
}

}  // namespace mervalo

#endif
