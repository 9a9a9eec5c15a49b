// The EPX rule shared by EPX, Scale2x, Scale3x and LQ2x: a corner of the block
// takes a neighbour's colour where the two edge neighbours around that corner
// agree, but only where W differs from E and N differs from S (the edge gate).
#pragma once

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

}  // namespace mervalo
