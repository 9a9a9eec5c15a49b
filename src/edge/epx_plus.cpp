// EPX Plus: the EPX rule refined by a look two pixels along each axis and one
// along each diagonal. Every cell follows one rule read through its own roles
// (the rule mirrored left to right and top to bottom); the neighbourhood
// reaches two pixels into the caller's margin.
#include "edge/epx_rule.h"
#include "registry/filters.h"

namespace mervalo {

// floor(a/2) + floor(b/2) per byte, all four bytes: two odd values lose one.
constexpr pixel sum_of_halves(pixel a, pixel b) {
    return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu);
}

namespace {

struct neighbourhood {
    pixel C, N, S, W, E, NW, NE, SW, SE, NN, SS, WW, EE;
};

// One cell seen from its corner: V and H its vertical and horizontal
// neighbours, Vo and Ho the opposite ones, D1 the diagonal between V and Ho,
// D2 the one between Vo and H, and the pixels two steps out beyond each.
struct cell_roles {
    pixel V, H, Vo, Ho, D1, D2, VV, HH, VoVo, HoHo;
};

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

void epx_plus_block(pixel* top, pixel* bottom, const neighbourhood& n) {
    const bool gate = n.W != n.E && n.N != n.S;
    top[0] = epx_plus_cell(n.C, gate, {n.N, n.W, n.S, n.E, n.NE, n.SW, n.NN, n.WW, n.SS, n.EE});
    top[1] = epx_plus_cell(n.C, gate, {n.N, n.E, n.S, n.W, n.NW, n.SE, n.NN, n.EE, n.SS, n.WW});
    bottom[0] = epx_plus_cell(n.C, gate, {n.S, n.W, n.N, n.E, n.SE, n.NW, n.SS, n.WW, n.NN, n.EE});
    bottom[1] = epx_plus_cell(n.C, gate, {n.S, n.E, n.N, n.W, n.SW, n.NE, n.SS, n.EE, n.NN, n.WW});
}

// Rows two above to two below the current one, all read through the margin.
void epx_plus_row(pixel* top, pixel* bottom, const pixel* const rows[5], std::ptrdiff_t width) {
    const pixel* const above2 = rows[0];
    const pixel* const above = rows[1];
    const pixel* const current = rows[2];
    const pixel* const below = rows[3];
    const pixel* const below2 = rows[4];
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        const neighbourhood n{current[x],    above[x],      below[x],      current[x - 1],
                              current[x + 1], above[x - 1], above[x + 1],  below[x - 1],
                              below[x + 1],  above2[x],     below2[x],     current[x - 2],
                              current[x + 2]};
        epx_plus_block(top + 2 * x, bottom + 2 * x, n);
    }
}

}  // namespace

void render_epx_plus(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                     std::uint32_t width, std::uint32_t height) {
    const std::ptrdiff_t ps = whole_pixels(src_pitch), pd = whole_pixels(dst_pitch);
    for (std::ptrdiff_t y = 0; y < std::ptrdiff_t{height}; ++y) {
        const pixel* const rows[5] = {row_at(src, ps, y - 2), row_at(src, ps, y - 1), row_at(src, ps, y),
                                      row_at(src, ps, y + 1), row_at(src, ps, y + 2)};
        pixel* top = row_at(dst, pd, 2 * y);
        epx_plus_row(top, row_at(top, pd, 1), rows, width);
    }
}

}  // namespace mervalo
