// EPX Plus: the EPX rule refined by a look two pixels along each axis and one
// along each diagonal. Every cell follows one rule read through its own roles
// (the rule mirrored left to right and top to bottom); the neighbourhood
// reaches two pixels into the caller's margin.
#include "edge/edge_rows.h"

namespace mervalo {

namespace {

// floor(a/2) + floor(b/2) per byte, all four bytes: two odd values lose one.
constexpr pixel sum_of_halves(pixel a, pixel b) {
    return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu);
}

struct neighbourhood {
    pixel C, N, S, W, E, NW, NE, SW, SE, NN, SS, WW, EE;
};

// One cell seen from its corner: V and H its vertical and horizontal
// neighbours, Vo and Ho the opposite ones, D1 the diagonal between V and Ho,
// D2 the one between Vo and H, and the pixels two steps out beyond each.
struct cell_roles {
    pixel V, H, Vo, Ho, D1, D2, VV, HH, VoVo, HoHo;
};

// The roles of cells (0, 0), (0, 1), (1, 0) and (1, 1).
cell_roles top_left(const neighbourhood& n) { return {n.N, n.W, n.S, n.E, n.NE, n.SW, n.NN, n.WW, n.SS, n.EE}; }
cell_roles top_right(const neighbourhood& n) { return {n.N, n.E, n.S, n.W, n.NW, n.SE, n.NN, n.EE, n.SS, n.WW}; }
cell_roles bottom_left(const neighbourhood& n) { return {n.S, n.W, n.N, n.E, n.SE, n.NW, n.SS, n.WW, n.NN, n.EE}; }
cell_roles bottom_right(const neighbourhood& n) { return {n.S, n.E, n.N, n.W, n.SW, n.NE, n.SS, n.EE, n.NN, n.WW}; }

pixel epx_plus_cell(pixel C, bool gate, const cell_roles& r) {
    if (!gate) {
        return r.H == r.V && r.H == r.Vo && r.D1 == C && C != r.H ? sum_of_halves(C, r.H) : C;
    }
    if (r.V != r.H) return C;
    if (r.D1 != r.Ho && r.D2 != r.Vo && r.Ho == r.HoHo && r.Vo == r.VoVo) return C;
    if (r.D1 != r.D2) return r.V;
    if (r.H == r.HH || r.V == r.VV) return sum_of_halves(C, r.V);
    return r.V;
}

// NN and SS are left unset where the gate fails: no cell rule reads them there.
void epx_plus_block(pixel* top, pixel* bottom, const neighbourhood& n, bool gate) {
    top[0] = epx_plus_cell(n.C, gate, top_left(n));
    top[1] = epx_plus_cell(n.C, gate, top_right(n));
    bottom[0] = epx_plus_cell(n.C, gate, bottom_left(n));
    bottom[1] = epx_plus_cell(n.C, gate, bottom_right(n));
}

}  // namespace

// The neighbourhood slides along the row: each step fetches NE, SE and EE of
// the new centre and shifts the rest one column to the left.
void epx_plus_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    const pixel* const above2 = in[0];
    const pixel* const above = in[1];
    const pixel* const current = in[2];
    const pixel* const below = in[3];
    const pixel* const below2 = in[4];
    if (width <= 0) return;
    neighbourhood n{};
    n.WW = current[-2], n.W = current[-1], n.C = current[0], n.E = current[1];
    n.NW = above[-1], n.N = above[0];
    n.SW = below[-1], n.S = below[0];
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        n.NE = above[x + 1], n.SE = below[x + 1], n.EE = current[x + 2];
        const bool gate = n.W != n.E && n.N != n.S;
        if (gate) n.NN = above2[x], n.SS = below2[x];
        epx_plus_block(out[0] + 2 * x, out[1] + 2 * x, n, gate);
        n.WW = n.W, n.W = n.C, n.C = n.E, n.E = n.EE;
        n.NW = n.N, n.N = n.NE;
        n.SW = n.S, n.S = n.SE;
    }
}

MERVALO_WALKED_FRAME_FUNCTION(epx_plus, (source_rows{2, 2, missing_rows::read_margin}), pitches_rounded)

}  // namespace mervalo
