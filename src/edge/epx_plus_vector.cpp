// The vector row of EPX Plus, written once over `vec` and compiled for every
// instruction set. The cell rules of the four cells share most of their
// tests, so each equality the block reads is formed once, and each cell is
// then a few mask operations and three selects. Vectors where no cell can
// differ from its centre are copies: the flat areas of pixel art, most
// vectors of noise, and most edges whose gate is shut; they are found ahead,
// group by group, and copied apart from the others. The twin row for large
// outputs writes with streaming stores and asks for no destination lines
// ahead: those stores need none. Both ask for the lines of the row farthest
// below ahead: the copies do not read it.
#include "edge/edge_rows.h"
#include "simd/prefetch.h"
#include "simd/vector.h"
#include "simd/vector_walk.h"

MERVALO_VECTOR_BEGIN
namespace {

vec half_of(vec p) { return shift_right<1>(p) & splat(0x7F7F7F7Fu); }

// One cell as masks: `turns` where V equals H, `gated` where moreover the
// edge gate holds and the far side is not straight (the cell is V or the
// blend), `leans` where it is then the blend, and `open_blend` where the gate
// fails and the cell is still the blend.
vec epx_plus_cell(vec C, vec V, vec blend, vec gated, vec leans, vec open_blend) {
    return select(gated, select(leans, blend, V), select(open_blend, blend, C));
}

// The rows of a row worker, held apart from its arrays: a vector store may
// write any memory, so that pointers read from the arrays after one would be
// read again.
struct epx_plus_rows {
    const pixel *above2, *above, *current, *below, *below2;
    pixel *top, *bottom;
};

// Whether no cell of the pixels at columns x to x + lanes - 1 can differ
// from its centre: a cell does only where V equals H, and then not where W
// equals E while N differs from S (the gate is shut and no column of
// V = H = V' stands beside C), nor where N equals S and C equals W and E
// (all five pixels of the cross are then equal).
[[gnu::always_inline]] inline bool copies_at(const epx_plus_rows& rows, std::ptrdiff_t x) {
    const vec C = load(rows.current + x), W = load(rows.current + x - 1), E = load(rows.current + x + 1);
    const vec N = load(rows.above + x), S = load(rows.below + x);
    const vec turns = (equal(N, W) | equal(N, E)) | (equal(S, W) | equal(S, E));
    const vec n_s = equal(N, S);
    const vec shut = and_not(n_s, equal(W, E)) | (n_s & equal(C, W) & equal(C, E));
    return no_lane(and_not(shut, turns));
}

// The blocks of the pixels at columns x to x + lanes - 1.
template <bool Streaming>
[[gnu::always_inline]] inline void epx_plus_blocks(const epx_plus_rows& rows, std::ptrdiff_t x) {
    const pixel *const above2 = rows.above2, *const above = rows.above, *const current = rows.current,
                       *const below = rows.below, *const below2 = rows.below2;
    pixel* const top = rows.top;
    pixel* const bottom = rows.bottom;
    const vec C = load(current + x), W = load(current + x - 1), E = load(current + x + 1);
    const vec N = load(above + x), S = load(below + x);
    // V equal to H, per cell.
    const vec n_w = equal(N, W), n_e = equal(N, E), s_w = equal(S, W), s_e = equal(S, E);
    const vec WW = load(current + x - 2), EE = load(current + x + 2);
    const vec NW = load(above + x - 1), NE = load(above + x + 1);
    const vec SW = load(below + x - 1), SE = load(below + x + 1);
    const vec NN = load(above2 + x), SS = load(below2 + x);
    const vec blocked = equal(W, E) | equal(N, S);
    // Straight runs two pixels out along each axis.
    const vec w_run = equal(W, WW), e_run = equal(E, EE), n_run = equal(N, NN), s_run = equal(S, SS);
    // The far side of a cell is straight where neither diagonal beside
    // it continues the edge and both opposite neighbours run on.
    const vec straight_00 = and_not(equal(NE, E) | equal(SW, S), e_run & s_run);
    const vec straight_01 = and_not(equal(NW, W) | equal(SE, S), w_run & s_run);
    const vec straight_10 = and_not(equal(SE, E) | equal(NW, N), e_run & n_run);
    const vec straight_11 = and_not(equal(SW, W) | equal(NE, N), w_run & n_run);
    const vec gated_00 = and_not(blocked | straight_00, n_w), gated_01 = and_not(blocked | straight_01, n_e);
    const vec gated_10 = and_not(blocked | straight_10, s_w), gated_11 = and_not(blocked | straight_11, s_e);
    // Both diagonals of the cell alike and a run beside it: the blend.
    const vec rising_alike = equal(NE, SW), falling_alike = equal(NW, SE);
    const vec leans_00 = rising_alike & (w_run | n_run), leans_11 = rising_alike & (e_run | s_run);
    const vec leans_01 = falling_alike & (e_run | n_run), leans_10 = falling_alike & (w_run | s_run);
    // V = H = V' shuts the gate (N equals S); the blend there also needs
    // D1 equal to C and C unlike H.
    const vec west_column = and_not(equal(C, W), n_w & s_w), east_column = and_not(equal(C, E), n_e & s_e);

    const vec half_c = half_of(C);
    const vec blend_n = half_c + half_of(N), blend_s = half_c + half_of(S);
    store_pairs<Streaming>(top + 2 * x, epx_plus_cell(C, N, blend_n, gated_00, leans_00, west_column & equal(NE, C)),
                           epx_plus_cell(C, N, blend_n, gated_01, leans_01, east_column & equal(NW, C)));
    store_pairs<Streaming>(bottom + 2 * x, epx_plus_cell(C, S, blend_s, gated_10, leans_10, west_column & equal(SE, C)),
                           epx_plus_cell(C, S, blend_s, gated_11, leans_11, east_column & equal(SW, C)));
}

// The vectors of one row between columns `from` and `to`, a whole number of
// vectors apart, in groups whose copies are found first.
template <bool Streaming>
[[gnu::always_inline]] inline void epx_plus_span(const epx_plus_rows& rows, std::ptrdiff_t from, std::ptrdiff_t to,
                                                 std::ptrdiff_t width) {
    for_each_vector_group<vec::lanes, 0>(
        from, to,
        [&](std::ptrdiff_t x) {
            if constexpr (!Streaming) simd::prefetch_2x_blocks(rows.top, rows.bottom, x, width);
            simd::prefetch_source_row(rows.below2, x, width);
        },
        [&](std::ptrdiff_t x) { return copies_at(rows, x); },
        [&](std::ptrdiff_t x) { epx_plus_blocks<Streaming>(rows, x); },
        [&](std::ptrdiff_t x) {
            const vec C = load(rows.current + x);
            store_pairs<Streaming>(rows.top + 2 * x, C, C);
            store_pairs<Streaming>(rows.bottom + 2 * x, C, C);
        });
}

template <bool Streaming>
void epx_plus_row_storing(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    const auto plain = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        finish_row(epx_plus_row_plain, 2, out, in, from, to);
    };
    const epx_plus_rows rows{in[0], in[1], in[2], in[3], in[4], out[0], out[1]};
    const auto span = [rows, width](auto streaming, std::ptrdiff_t from, std::ptrdiff_t to) {
        epx_plus_span<streaming>(rows, from, to, width);
    };
    plain(for_each_vector_span<Streaming, 2, vec::lanes>(out, 0, width, plain, span), width);
}

}  // namespace

MERVALO_STORING_ROWS(epx_plus, epx_plus_row_storing)

MERVALO_VECTOR_END
