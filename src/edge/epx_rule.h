// The EPX rule shared by EPX, Scale2x, Scale3x and LQ2x: a corner of the block
// takes a neighbour's colour where the two edge neighbours around that corner
// agree, but only where W differs from E and N differs from S (the edge gate).
#pragma once

#include "edge/sse2.h"
#include "pixel/pixel.h"

namespace mervalo {

struct edge_neighbours {
    pixel C, N, S, W, E;
};

constexpr bool edge_gate(const edge_neighbours& p) { return p.W != p.E && p.N != p.S; }

// The four corners of the EPX rule; `corner_n` / `corner_s` say what a corner
// beside N or S becomes when it turns (EPX copies the neighbour, LQ2x blends).
struct epx_corners {
    pixel top_left, top_right, bottom_left, bottom_right;
};

template <class CornerN, class CornerS>
constexpr epx_corners epx_rule(const edge_neighbours& p, CornerN corner_n, CornerS corner_s) {
    if (!edge_gate(p)) return {p.C, p.C, p.C, p.C};
    return {p.N == p.W ? corner_n(p) : p.C, p.N == p.E ? corner_n(p) : p.C,
            p.S == p.W ? corner_s(p) : p.C, p.S == p.E ? corner_s(p) : p.C};
}

// Plain EPX: a turned corner copies the neighbour (N == W there, and so on).
constexpr epx_corners epx_rule(const edge_neighbours& p) {
    return epx_rule(p, [](const edge_neighbours& q) { return q.N; },
                    [](const edge_neighbours& q) { return q.S; });
}

inline void write_block2(pixel* top, pixel* bottom, const epx_corners& b) {
    top[0] = b.top_left;
    top[1] = b.top_right;
    bottom[0] = b.bottom_left;
    bottom[1] = b.bottom_right;
}

// Walks a row like for_each_clamped, but hands the interior to `four(x)`
// four pixels at a time (x to x + 3, whose neighbours x - 1 to x + 4 all lie
// inside the row) and only the edges and the tail to `visit`.
template <class Visit, class Four>
inline void for_each_clamped_by_four(std::ptrdiff_t width, Visit&& visit, Four&& four) {
    if (width <= 1) {
        for_each_clamped(width, visit);
        return;
    }
    visit(0, 0, 1);
    std::ptrdiff_t x = 1;
    for (; x + 4 < width; x += 4) four(x);
    for (; x < width - 1; ++x) visit(x, x - 1, x + 1);
    visit(width - 1, width - 2, width - 1);
}

#if defined(__SSE2__)
namespace sse2 {

struct corners {
    vec top_left, top_right, bottom_left, bottom_right;
};

// The EPX rule on four centres at once; turned_n and turned_s are what a
// corner beside N or S becomes when it turns. Where no corner of the four
// turns (flat areas, noise) the selects are skipped.
inline corners epx_rule(vec C, vec N, vec S, vec W, vec E, vec turned_n, vec turned_s) {
    const vec blocked = equal(W, E) | equal(N, S);
    const vec nw = equal(N, W), ne = equal(N, E), sw = equal(S, W), se = equal(S, E);
    if (no_lane(and_not(blocked, nw | ne | sw | se))) return {C, C, C, C};
    return {select(and_not(blocked, nw), turned_n, C), select(and_not(blocked, ne), turned_n, C),
            select(and_not(blocked, sw), turned_s, C), select(and_not(blocked, se), turned_s, C)};
}

}  // namespace sse2
#endif

}  // namespace mervalo
