// The vector rows of EPX, EPX Plus, Scale2x, Scale3x and LQ2x, written once
// over `vec` and compiled for every instruction set. Each decides a vector
// of centres at once; the pixels that do not fill a vector, and the edge
// columns of the filters that stay inside the image, are finished by the
// plain blocks.
#include "edge/edge_rows.h"
#include "edge/epx_plus.h"
#include "edge/epx_rule.h"
#include "simd/vector.h"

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

// EPX Plus on a vector of centres.
struct neighbourhood {
    vec C, N, S, W, E, NW, NE, SW, SE, NN, SS, WW, EE;
};

struct cell_roles {
    vec V, H, Vo, Ho, D1, D2, VV, HH, VoVo, HoHo;
};

vec sum_of_halves(vec a, vec b) {
    const vec low7 = splat(0x7F7F7F7Fu);
    return (shift_right<1>(a) & low7) + (shift_right<1>(b) & low7);
}

// The plain cell rule as masks: every cell is V, the blend of C and V, or C.
// Where the rule blends, H equals V.
vec epx_plus_cell(vec C, vec blocked, const cell_roles& r) {
    const vec turns = equal(r.V, r.H);
    const vec straight_far_side = and_not(equal(r.D1, r.Ho), and_not(equal(r.D2, r.Vo), equal(r.Ho, r.HoHo))) &
                                  equal(r.Vo, r.VoVo);
    const vec gated = and_not(straight_far_side, and_not(blocked, turns));
    const vec gated_blend = gated & equal(r.D1, r.D2) & (equal(r.H, r.HH) | equal(r.V, r.VV));
    const vec open_blend = and_not(equal(C, r.H), blocked & turns & equal(r.H, r.Vo) & equal(r.D1, C));
    return select(and_not(gated_blend, gated), r.V, select(gated_blend | open_blend, sum_of_halves(C, r.V), C));
}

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

void epx_plus_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    using roles = block_roles<cell_roles, neighbourhood>;
    std::ptrdiff_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        const vec C = load(in[2] + x), N = load(in[1] + x), S = load(in[3] + x);
        const vec W = load(in[2] + x - 1), E = load(in[2] + x + 1);
        // A cell differs from C only where V equals H, and not where all five
        // of the cross are equal: vectors with neither skip the cell rules.
        const vec turns = equal(N, W) | equal(N, E) | equal(S, W) | equal(S, E);
        const vec flat = equal(C, W) & equal(C, E) & equal(C, N) & equal(C, S);
        if (no_lane(and_not(flat, turns))) {
            store_block2(out, x, {C, C, C, C});
            continue;
        }
        const neighbourhood n{C, N, S, W, E,
                              load(in[1] + x - 1), load(in[1] + x + 1), load(in[3] + x - 1), load(in[3] + x + 1),
                              load(in[0] + x), load(in[4] + x), load(in[2] + x - 2), load(in[2] + x + 2)};
        const vec blocked = equal(W, E) | equal(N, S);
        store_block2(out, x,
                     {epx_plus_cell(C, blocked, roles::top_left(n)), epx_plus_cell(C, blocked, roles::top_right(n)),
                      epx_plus_cell(C, blocked, roles::bottom_left(n)),
                      epx_plus_cell(C, blocked, roles::bottom_right(n))});
    }
    finish_row(epx_plus_row_plain, 2, out, in, x, width);
}

MERVALO_VECTOR_END
