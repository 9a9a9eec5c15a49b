// EPX Plus: the EPX rule refined by a look two pixels along each axis and one
// along each diagonal. Every cell follows one rule read through its own roles
// (the rule mirrored left to right and top to bottom); the neighbourhood
// reaches two pixels into the caller's margin.
#include "edge/edge_rows.h"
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

// The roles of cells (0, 0), (0, 1), (1, 0) and (1, 1), for single pixels or
// (with roles and neighbourhood of vectors) for four centres at once.
template <class Roles, class Neighbourhood>
struct block_roles {
    static Roles top_left(const Neighbourhood& n) {
        return {n.N, n.W, n.S, n.E, n.NE, n.SW, n.NN, n.WW, n.SS, n.EE};
    }
    static Roles top_right(const Neighbourhood& n) {
        return {n.N, n.E, n.S, n.W, n.NW, n.SE, n.NN, n.EE, n.SS, n.WW};
    }
    static Roles bottom_left(const Neighbourhood& n) {
        return {n.S, n.W, n.N, n.E, n.SE, n.NW, n.SS, n.WW, n.NN, n.EE};
    }
    static Roles bottom_right(const Neighbourhood& n) {
        return {n.S, n.E, n.N, n.W, n.SW, n.NE, n.SS, n.EE, n.NN, n.WW};
    }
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

// NN and SS are left unset where the gate fails: no cell rule reads them there.
void epx_plus_block(pixel* top, pixel* bottom, const neighbourhood& n, bool gate) {
    using roles = block_roles<cell_roles, neighbourhood>;
    top[0] = epx_plus_cell(n.C, gate, roles::top_left(n));
    top[1] = epx_plus_cell(n.C, gate, roles::top_right(n));
    bottom[0] = epx_plus_cell(n.C, gate, roles::bottom_left(n));
    bottom[1] = epx_plus_cell(n.C, gate, roles::bottom_right(n));
}

}  // namespace

// The neighbourhood slides along the row: each step fetches NE, SE and EE of
// the new centre and shifts the rest one column to the left.
void epx_plus_row_plain(pixel* top, pixel* bottom, const pixel* const rows[5], std::ptrdiff_t width) {
    const pixel* const above2 = rows[0];
    const pixel* const above = rows[1];
    const pixel* const current = rows[2];
    const pixel* const below = rows[3];
    const pixel* const below2 = rows[4];
    if (width <= 0) return;
    neighbourhood n{};
    n.WW = current[-2], n.W = current[-1], n.C = current[0], n.E = current[1];
    n.NW = above[-1], n.N = above[0];
    n.SW = below[-1], n.S = below[0];
    for (std::ptrdiff_t x = 0; x < width; ++x) {
        n.NE = above[x + 1], n.SE = below[x + 1], n.EE = current[x + 2];
        const bool gate = n.W != n.E && n.N != n.S;
        if (gate) n.NN = above2[x], n.SS = below2[x];
        epx_plus_block(top + 2 * x, bottom + 2 * x, n, gate);
        n.WW = n.W, n.W = n.C, n.C = n.E, n.E = n.EE;
        n.NW = n.N, n.N = n.NE;
        n.SW = n.S, n.S = n.SE;
    }
}

#if defined(__SSE2__)
namespace {

using sse2::vec;

struct neighbourhood4 {
    vec C, N, S, W, E, NW, NE, SW, SE, NN, SS, WW, EE;
};

struct cell_roles4 {
    vec V, H, Vo, Ho, D1, D2, VV, HH, VoVo, HoHo;
};

vec sum_of_halves(vec a, vec b) {
    using namespace sse2;
    const vec low7 = splat(0x7F7F7F7Fu);
    return _mm_add_epi32(shift_right(a, 1) & low7, shift_right(b, 1) & low7);
}

// The cell rule of epx_plus_cell as masks: every cell is V, the blend of C
// and V, or C. Where the rule blends, H equals V.
vec epx_plus_cell(vec C, vec blocked, const cell_roles4& r) {
    using namespace sse2;
    const vec turns = equal(r.V, r.H);
    const vec straight_far_side = and_not(equal(r.D1, r.Ho), and_not(equal(r.D2, r.Vo), equal(r.Ho, r.HoHo))) &
                                  equal(r.Vo, r.VoVo);
    const vec gated = and_not(straight_far_side, and_not(blocked, turns));
    const vec gated_blend = gated & equal(r.D1, r.D2) & (equal(r.H, r.HH) | equal(r.V, r.VV));
    const vec open_blend = and_not(equal(C, r.H), blocked & turns & equal(r.H, r.Vo) & equal(r.D1, C));
    return select(and_not(gated_blend, gated), r.V, select(gated_blend | open_blend, sum_of_halves(C, r.V), C));
}

}  // namespace

void epx_plus_row_sse2(pixel* top, pixel* bottom, const pixel* const rows[5], std::ptrdiff_t width) {
    using namespace sse2;
    using roles = block_roles<cell_roles4, neighbourhood4>;
    const pixel* const above2 = rows[0];
    const pixel* const above = rows[1];
    const pixel* const current = rows[2];
    const pixel* const below = rows[3];
    const pixel* const below2 = rows[4];
    std::ptrdiff_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const vec C = load(current + x), N = load(above + x), S = load(below + x);
        const vec W = load(current + x - 1), E = load(current + x + 1);
        // A cell differs from C only where V equals H, and not where all five
        // of the cross are equal: vectors with neither skip the cell rules.
        const vec turns = equal(N, W) | equal(N, E) | equal(S, W) | equal(S, E);
        const vec flat = equal(C, W) & equal(C, E) & equal(C, N) & equal(C, S);
        if (no_lane(and_not(flat, turns))) {
            store_pairs(top + 2 * x, C, C);
            store_pairs(bottom + 2 * x, C, C);
            continue;
        }
        const neighbourhood4 n{C, N, S, W, E,
                               load(above + x - 1), load(above + x + 1), load(below + x - 1), load(below + x + 1),
                               load(above2 + x), load(below2 + x), load(current + x - 2), load(current + x + 2)};
        const vec blocked = equal(W, E) | equal(N, S);
        store_pairs(top + 2 * x, epx_plus_cell(n.C, blocked, roles::top_left(n)),
                    epx_plus_cell(n.C, blocked, roles::top_right(n)));
        store_pairs(bottom + 2 * x, epx_plus_cell(n.C, blocked, roles::bottom_left(n)),
                    epx_plus_cell(n.C, blocked, roles::bottom_right(n)));
    }
    const pixel* const rest[5] = {above2 + x, above + x, current + x, below + x, below2 + x};
    epx_plus_row_plain(top + 2 * x, bottom + 2 * x, rest, width - x);
}
#endif

namespace {
#if defined(__SSE2__)
constexpr auto* epx_plus_row = &epx_plus_row_sse2;
#else
constexpr auto* epx_plus_row = &epx_plus_row_plain;
#endif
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
