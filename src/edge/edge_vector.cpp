// The vector rows of EPX, Scale2x, Scale3x and LQ2x, written once
// over `vec` and compiled for every instruction set. Each decides a vector
// of centres at once; the pixels that do not fill a vector, and the edge
// columns of the filters that stay inside the image, are finished by the
// plain blocks.
#include "edge/edge_rows.h"
#include "edge/epx_rule.h"
#include "simd/vector.h"
#include "simd/vector_walk.h"

MERVALO_VECTOR_BEGIN
namespace {

constexpr std::ptrdiff_t lanes = vec::lanes;

struct corners {
    vec top_left, top_right, bottom_left, bottom_right;
};

// The EPX rule on a vector of centres; turned_n and turned_s are what a
// corner beside N or S becomes when it turns. Branch free: on busy pixel art
// a test of whether any corner turns would mispredict more than the selects
// it saves on flat areas.
[[gnu::always_inline]] inline corners epx_rule(vec C, vec N, vec S, vec W, vec E, vec turned_n, vec turned_s) {
    const vec blocked = equal(W, E) | equal(N, S);
    const vec nw = equal(N, W), ne = equal(N, E), sw = equal(S, W), se = equal(S, E);
    return {select(and_not(blocked, nw), turned_n, C), select(and_not(blocked, ne), turned_n, C),
            select(and_not(blocked, sw), turned_s, C), select(and_not(blocked, se), turned_s, C)};
}

template <bool Streaming = false>
void store_block2(pixel* const out[3], std::ptrdiff_t x, const corners& b) {
    store_pairs<Streaming>(out[0] + 2 * x, b.top_left, b.top_right);
    store_pairs<Streaming>(out[1] + 2 * x, b.bottom_left, b.bottom_right);
}

// The EPX rule at columns x.. of the rows in[1..3], whose columns x-1 and
// x+lanes may be read.
template <class Turn>
[[gnu::always_inline]] inline corners epx_rule_at(const pixel* const in[5], std::ptrdiff_t x, Turn turn) {
    const vec C = load(in[2] + x), N = load(in[1] + x), S = load(in[3] + x);
    return epx_rule(C, N, S, load(in[2] + x - 1), load(in[2] + x + 1), turn(C, N), turn(C, S));
}

const auto copy_neighbour = [](vec, vec neighbour) { return neighbour; };

// Walks a row for the filters that stay inside the image: the interior a
// vector at a time (x to x+lanes-1, whose neighbours all lie inside the
// row), the edge columns and the rest by the plain block.
template <bool Streaming, std::ptrdiff_t Scale, class Block, class Vector>
void for_each_clamped_vector(pixel* const out[3], std::ptrdiff_t width, Block block, Vector vector) {
    if (width <= 1) {
        for_each_clamped(width, block);
        return;
    }
    const auto blocks = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        for (std::ptrdiff_t x = from; x < to; ++x) block(x, x - 1, x + 1);
    };
    block(0, 0, 1);
    blocks(for_each_vector<Streaming, Scale, lanes>(out, 1, width - 1, blocks, vector), width - 1);
    block(width - 1, width - 2, width - 1);
}

vec lq_mean(vec a, vec b) { return shift_right<1>((a + b) - ((a ^ b) & splat(0x010101u))); }

template <bool Streaming>
void epx_row_storing(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    const auto plain = [&](std::ptrdiff_t from, std::ptrdiff_t to) { finish_row(epx_row_plain, 2, out, in, from, to); };
    const auto vector = [&](auto streaming, std::ptrdiff_t x) {
        store_block2<streaming>(out, x, epx_rule_at(in, x, copy_neighbour));
    };
    plain(for_each_vector<Streaming, 2, lanes>(out, 0, width, plain, vector), width);
}

template <bool Streaming>
void scale2x_row_storing(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    for_each_clamped_vector<Streaming, 2>(
        out, width,
        [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) { scale2x_block(out, in, x, left, right); },
        [&](auto streaming, std::ptrdiff_t x) { store_block2<streaming>(out, x, epx_rule_at(in, x, copy_neighbour)); });
}

template <bool Streaming>
void scale3x_row_storing(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    for_each_clamped_vector<Streaming, 3>(
        out, width,
        [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) { scale3x_block(out, in, x, left, right); },
        [&](auto streaming, std::ptrdiff_t x) {
            const vec C = load(in[2] + x);
            const corners b = epx_rule_at(in, x, copy_neighbour);
            store_triples<streaming>(out[0] + 3 * x, b.top_left, C, b.top_right);
            store_triples<streaming>(out[1] + 3 * x, C, C, C);
            store_triples<streaming>(out[2] + 3 * x, b.bottom_left, C, b.bottom_right);
        });
}

template <bool Streaming>
void lq2x_row_storing(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    for_each_clamped_vector<Streaming, 2>(
        out, width,
        [&](std::ptrdiff_t x, std::ptrdiff_t left, std::ptrdiff_t right) { lq2x_block(out, in, x, left, right); },
        [&](auto streaming, std::ptrdiff_t x) {
            store_block2<streaming>(out, x, epx_rule_at(in, x, [](vec C, vec n) { return lq_mean(C, n); }));
        });
}

}  // namespace

MERVALO_STORING_ROWS(epx, epx_row_storing)
MERVALO_STORING_ROWS(scale2x, scale2x_row_storing)
MERVALO_STORING_ROWS(scale3x, scale3x_row_storing)
MERVALO_STORING_ROWS(lq2x, lq2x_row_storing)

MERVALO_VECTOR_END
