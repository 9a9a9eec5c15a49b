// The EPX rule shared by EPX, Scale2x, Scale3x and LQ2x, and the blocks of
// the three that stay inside the image. The rule: a corner of the block
// takes a neighbour's colour where the two edge neighbours around that corner
// agree, but only where W differs from E and N differs from S (the edge gate).
#pragma once

#include <cstddef>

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

// The blocks of the filters that replace a missing column neighbour by the
// centre: `left` and `right` are the columns of the pixel's neighbours.
inline edge_neighbours clamped_neighbours(const pixel* const in[5], std::ptrdiff_t x, std::ptrdiff_t left,
                                          std::ptrdiff_t right) {
    return {in[2][x], in[1][x], in[3][x], in[2][left], in[2][right]};
}

inline void scale2x_block(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t x, std::ptrdiff_t left,
                          std::ptrdiff_t right) {
    write_block2(out[0] + 2 * x, out[1] + 2 * x, epx_rule(clamped_neighbours(in, x, left, right)));
}

// Scale3x spreads the four corners of the Scale2x block to the corners of a
// 3 x 3 block of the centre.
inline void scale3x_block(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t x, std::ptrdiff_t left,
                          std::ptrdiff_t right) {
    const edge_neighbours p = clamped_neighbours(in, x, left, right);
    const epx_corners b = epx_rule(p);
    pixel* t = out[0] + 3 * x;
    pixel* m = out[1] + 3 * x;
    pixel* d = out[2] + 3 * x;
    t[0] = b.top_left, t[1] = p.C, t[2] = b.top_right;
    m[0] = p.C, m[1] = p.C, m[2] = p.C;
    d[0] = b.bottom_left, d[1] = p.C, d[2] = b.bottom_right;
}

// Per-channel mean rounded down for the colour channels. Bits 24-31 get no
// carry correction: their sum's low bit lands in red, as the formula gives.
constexpr pixel lq_mean(pixel a, pixel b) { return (a + b - ((a ^ b) & 0x010101u)) >> 1; }

// LQ2x: the EPX rule with soft corners, the centre's mean with its vertical
// neighbour.
inline void lq2x_block(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t x, std::ptrdiff_t left,
                       std::ptrdiff_t right) {
    write_block2(out[0] + 2 * x, out[1] + 2 * x,
                 epx_rule(clamped_neighbours(in, x, left, right),
                          [](const edge_neighbours& q) { return lq_mean(q.C, q.N); },
                          [](const edge_neighbours& q) { return lq_mean(q.C, q.S); }));
}

// The plain row of a filter that stays inside the image, from its block.
template <auto Block>
void clamped_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    for_each_clamped(width, [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) {
        Block(out, in, x, left, right);
    });
}

}  // namespace mervalo
