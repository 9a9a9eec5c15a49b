/*
 * Turns each source pixel into a 3 x 3 block of output pixels. each_block walks the frame, gathers
 * the nine pixels around a position with window and hands them to a function that returns the
 * block. That function applies one rule for a corner and one for an edge, passing a mirrored or
 * turned view for the other outer cells; the middle cell is the source pixel itself. HQ3x compares
 * neighbours through yuv_differ and picks its blend in code, while HQ3xS takes a brightness
 * pattern and looks the blend up in two tables.
 */
#include "reference/hq3x_reference.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "reference/hq_model.h"
#include "support/conformance.h"

namespace mervalo::testing {

// The index is the brightness pattern: the row gives its high four bits (E, SW, S, SE), the column
// its low four (NW, N, NE, W). With N and W alone set it is 2 + 8 = 0x0A, whose entry 5 selects
// mix_2_7_7.
const std::array<std::uint8_t, 256> hq3xs_corner_table = {
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 5, 5, 2, 4, 6, 6,  // 0x00
    1, 1, 2, 1, 1, 1, 2, 1, 2, 4, 5, 5, 2, 4, 2, 5,  // 0x10
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 6, 6, 2, 4, 1, 1,  // 0x20
    1, 1, 2, 1, 1, 1, 2, 1, 2, 4, 1, 5, 2, 4, 2, 1,  // 0x30
    1, 1, 2, 3, 1, 1, 2, 3, 2, 1, 5, 5, 2, 1, 1, 5,  // 0x40
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 1, 5, 2, 4, 1, 5,  // 0x50
    1, 1, 2, 3, 1, 1, 2, 3, 2, 1, 2, 5, 2, 1, 2, 1,  // 0x60
    1, 1, 2, 3, 1, 1, 2, 1, 2, 4, 1, 5, 2, 1, 2, 1,  // 0x70
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 5, 5, 2, 4, 6, 6,  // 0x80
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 1, 5, 2, 4, 1, 5,  // 0x90
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 6, 6, 2, 4, 1, 1,  // 0xA0
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 1, 6, 2, 4, 2, 1,  // 0xB0
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 1, 5, 2, 4, 1, 6,  // 0xC0
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 1, 5, 2, 4, 2, 5,  // 0xD0
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 1, 5, 2, 4, 2, 1,  // 0xE0
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 2, 5, 2, 4, 2, 1,  // 0xF0
};

// Indexed like the corner table. Wherever the N bit is clear the entry is 1, so a north neighbour
// close to the centre is blended in whatever the others do. Pattern 0x0E (N, NE, W) holds 4, which
// leans towards N.
const std::array<std::uint8_t, 256> hq3xs_edge_table = {
    1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 3, 3, 1, 1, 4, 4,  // 0x00
    1, 1, 3, 4, 1, 1, 3, 4, 1, 1, 2, 3, 1, 1, 3, 2,  // 0x10
    1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 2, 2,  // 0x20
    1, 1, 3, 4, 1, 1, 3, 4, 1, 1, 2, 3, 1, 1, 3, 2,  // 0x30
    1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 3, 3, 1, 1, 2, 3,  // 0x40
    1, 1, 3, 2, 1, 1, 3, 3, 1, 1, 2, 3, 1, 1, 3, 2,  // 0x50
    1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 3, 1, 1, 2, 2,  // 0x60
    1, 1, 2, 2, 1, 1, 3, 4, 1, 1, 2, 3, 1, 1, 3, 3,  // 0x70
    1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 3, 3, 1, 1, 4, 4,  // 0x80
    1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 2, 3, 1, 1, 3, 2,  // 0x90
    1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 2, 2,  // 0xA0
    1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 2, 1, 1, 1, 1, 2,  // 0xB0
    1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 3, 1, 1, 2, 4,  // 0xC0
    1, 1, 2, 2, 1, 1, 3, 2, 1, 1, 2, 3, 1, 1, 3, 3,  // 0xD0
    1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 3, 1, 1, 2, 2,  // 0xE0
    1, 1, 2, 2, 1, 1, 3, 2, 1, 1, 2, 3, 1, 1, 3, 2,  // 0xF0
};

namespace {

using namespace hq_model;

// What lies at NE comes to lie at NW: the cell at (0,2) becomes (0,0), and
// (1,2) becomes (0,1).
view turned(const view& v) { return {v.NE, v.E, v.SE, v.N, v.C, v.S, v.NW, v.W, v.SW}; }
view mirrored_left_right(const view& v) { return {v.NE, v.N, v.NW, v.E, v.C, v.W, v.SE, v.S, v.SW}; }
view mirrored_top_bottom(const view& v) { return {v.SW, v.S, v.SE, v.W, v.C, v.E, v.NW, v.N, v.NE}; }
// Through NW and SE, and through NE and SW.
view mirrored_falling(const view& v) { return {v.NW, v.W, v.SW, v.N, v.C, v.S, v.NE, v.E, v.SE}; }
// E lands at N here, which serves cell (1,2), as mirrored_falling brings W to N for cell (1,0).
view mirrored_rising(const view& v) { return {v.SE, v.E, v.NE, v.S, v.C, v.N, v.SW, v.W, v.NW}; }

// The weighted mean, or the first operand unchanged when all operands are
// equal words.
pixel blend(std::initializer_list<std::pair<int, pixel>> terms) {
    // Equal words must skip the average because weighted_mean fills bits 0-23 only: 0xFF102030
    // mixed with itself would otherwise come out as 0x00102030.
    if (std::all_of(terms.begin(), terms.end(), [&](const auto& t) { return t.second == terms.begin()->second; }))
        return terms.begin()->second;
    return weighted_mean(terms);
}

pixel mix_3_1(pixel a, pixel b) { return blend({{3, a}, {1, b}}); }
pixel mix_7_1(pixel a, pixel b) { return blend({{7, a}, {1, b}}); }
pixel mix_1_1(pixel a, pixel b) { return blend({{1, a}, {1, b}}); }
pixel mix_2_1_1(pixel a, pixel b, pixel c) { return blend({{2, a}, {1, b}, {1, c}}); }
// The centre counts for 2 parts in 16 only: a channel of 0 in a and 160 in b and c gives 2240 / 16
// = 140.
pixel mix_2_7_7(pixel a, pixel b, pixel c) { return blend({{2, a}, {7, b}, {7, c}}); }

// Plain division would round towards zero; this rounds down, so -1 by 8 gives -((1 + 7) / 8) = -1
// and not 0. The divisor must be positive.
int floor_div(int x, int d) { return x >= 0 ? x / d : -((-x + d - 1) / d); }

// Packs a brightness sum and two colour differences into one integer. The terms are added without
// masking, so low bits of one reach into the byte below, as a channel sum of 1 adds 0x4000. The
// result is never negative and stays below 2^24, which the masks in yuv_differ rely on.
int yuv(pixel p) {
    const int r = channel(p, 16), g = channel(p, 8), b = channel(p, 0);
    return 16384 * (r + g + b) + 16 * (r - b) + 8320 + floor_div(2 * g - r - b, 8);
}

// Compares the three bytes in place, each against a limit that must be exceeded. Black packs to
// 0x002080 and 0x404040 to 0x302080; their distance is exactly 0x300000, so they count as alike.
// Bits 24-31 play no part.
bool yuv_differ(pixel a, pixel b) {
    const int ya = yuv(a), yb = yuv(b);
    return std::abs((ya & 0xFF0000) - (yb & 0xFF0000)) > 0x300000 ||
           std::abs((ya & 0xFF00) - (yb & 0xFF00)) > 0x700 || std::abs((ya & 0xFF) - (yb & 0xFF)) > 6;
}

int yuv_pattern(const view& v) {
    return pattern_of(v, [&](pixel p) { return yuv_differ(p, v.C); });
}

// The tests run from near neighbours to far ones and each relies on those before it having failed.
// A set bit means that the neighbour differs from the centre.
pixel hq3x_corner(const view& v) {
    const int p = yuv_pattern(v);
    const bool nw = p & 1, n = p & 2, w = p & 8;
    if (!n && !w) return mix_2_1_1(v.C, v.W, v.N);
    if (!nw && (!n || !w)) return mix_3_1(v.C, v.NW);
    // Here NW and W are far and N is near. All the listed patterns also have S far, so the extra
    // test asks whether S and W, both unlike the centre, are like each other. The list under !w is
    // the same one with rows and columns exchanged: 73 (NW, W, S) becomes 19 (NW, N, E).
    if (!n) {
        if (in(p, {73, 77, 105, 109, 125}) && !yuv_differ(v.S, v.W)) return mix_2_1_1(v.C, v.W, v.N);
        return mix_3_1(v.C, v.N);
    }
    if (!w) {
        if (in(p, {19, 23, 51, 55, 119}) && !yuv_differ(v.N, v.E)) return mix_2_1_1(v.C, v.W, v.N);
        return mix_3_1(v.C, v.W);
    }
    // From here on N and W both differ from the centre; whether they also differ from each other
    // tells two separate colours from one edge cutting the corner.
    const bool apart = yuv_differ(v.W, v.N);
    if (!nw) {
        if (in(p, {30, 62, 106, 110, 126, 190, 222, 238, 250, 254})) return mix_3_1(v.C, v.NW);
        if (in(p, {10, 138})) return apart ? mix_3_1(v.C, v.NW) : mix_2_7_7(v.C, v.W, v.N);
        if (in(p, {26, 74})) return apart ? v.C : mix_2_7_7(v.C, v.W, v.N);
        if (in(p, {14, 42, 142, 170})) return apart ? mix_3_1(v.C, v.NW) : mix_1_1(v.W, v.N);
        return apart ? mix_3_1(v.C, v.NW) : mix_2_1_1(v.C, v.W, v.N);
    }
    // With NW far as well, two unlike neighbours leave the centre unchanged; two alike ones
    // replace it, dominate it or share with it, depending on the pattern.
    if (in(p, {15, 43, 143, 171, 187, 207})) return apart ? v.C : mix_1_1(v.W, v.N);
    if (in(p, {47, 63, 111, 127, 175, 191, 239, 255})) return apart ? v.C : mix_2_1_1(v.C, v.W, v.N);
    return apart ? v.C : mix_2_7_7(v.C, v.W, v.N);
}

pixel hq3x_edge(const view& v) {
    const int p = yuv_pattern(v);
    if (!(p & 2)) return mix_3_1(v.C, v.N);
    const bool west_apart = yuv_differ(v.W, v.N), east_apart = yuv_differ(v.N, v.E);
    // The three east lists below are these three west lists mirrored left to right, 10 (N, W)
    // pairing with 18 (N, E), so a change to one side needs its counterpart on the other.
    if (in(p, {10, 11, 27, 59, 74, 75, 79, 91, 107, 123, 127, 138, 139, 155, 203, 219, 235, 251}))
        return west_apart ? v.C : mix_7_1(v.C, v.N);
    if (in(p, {14, 15, 142, 143, 207})) return west_apart ? v.C : mix_3_1(v.N, v.C);
    if (in(p, {42, 43, 170, 171, 187})) return west_apart ? v.C : mix_3_1(v.C, v.N);
    if (in(p, {18, 22, 30, 50, 54, 62, 82, 86, 87, 94, 118, 126, 158, 214, 222, 223, 246, 254}))
        return east_apart ? v.C : mix_7_1(v.C, v.N);
    if (in(p, {19, 23, 51, 55, 119})) return east_apart ? v.C : mix_3_1(v.N, v.C);
    if (in(p, {146, 150, 178, 182, 190})) return east_apart ? v.C : mix_3_1(v.C, v.N);
    // A far N with no listed pattern leaves the centre as it is, for example pattern 2, where N
    // alone differs, or 255, where all eight do.
    return v.C;
}

// Unlike hq3x_corner, this never compares N with W; the pattern alone decides. The default branch
// is rule 6.
pixel hq3xs_corner(const view& v) {
    switch (hq3xs_corner_table[std::size_t(brightness_pattern(v))]) {
        case 1: return mix_2_1_1(v.C, v.W, v.N);
        case 2: return mix_3_1(v.C, v.NW);
        case 3: return mix_3_1(v.C, v.W);
        case 4: return mix_3_1(v.C, v.N);
        case 5: return mix_2_7_7(v.C, v.W, v.N);
        default: return mix_1_1(v.W, v.N);
    }
}

pixel hq3xs_edge(const view& v) {
    switch (hq3xs_edge_table[std::size_t(brightness_pattern(v))]) {
        case 1: return mix_3_1(v.C, v.N);
        case 2: return v.C;
        case 3: return mix_7_1(v.C, v.N);
        default: return mix_3_1(v.N, v.C);
    }
}

// The window of (x, y): the first and the last row see only themselves,
// columns clamp at the edges.
view window(const frame& s, std::ptrdiff_t x, std::ptrdiff_t y) {
    // In a frame of one or two rows no row is inner, so up and down both equal y and the three
    // rows of the view are the same.
    const bool inner_row = y > 0 && y < s.height() - 1;
    const std::ptrdiff_t up = inner_row ? y - 1 : y, down = inner_row ? y + 1 : y;
    const std::ptrdiff_t left = std::max<std::ptrdiff_t>(x - 1, 0), right = std::min(x + 1, s.width() - 1);
    return {s.at(left, up),   s.at(x, up),   s.at(right, up),   s.at(left, y), s.at(x, y),
            s.at(right, y),   s.at(left, down), s.at(x, down), s.at(right, down)};
}

// The block function returns its cells by row, then column. It sees only source pixels, so the
// order of the walk cannot affect the result.
template <class Block>
std::vector<pixel> each_block(const frame& s, Block block) {
    block_image out(s, 3);
    for (std::ptrdiff_t y = 0; y < s.height(); ++y)
        for (std::ptrdiff_t x = 0; x < s.width(); ++x) {
            const view v = window(s, x, y);
            const std::array<std::array<pixel, 3>, 3> cells = block(v);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) out.cell(x, y, r, c) = cells[std::size_t(r)][std::size_t(c)];
        }
    return out.take();
}

}  // namespace

std::vector<pixel> hq3x_reference(const frame& source) {
    return each_block(source, [](const view& v) {
        const auto corner = hq3x_corner;
        const auto edge = hq3x_edge;
        return std::array<std::array<pixel, 3>, 3>{{
            {corner(v), edge(v), corner(mirrored_left_right(v))},
            {edge(mirrored_falling(v)), v.C, edge(mirrored_rising(v))},
            {corner(mirrored_top_bottom(v)), edge(mirrored_top_bottom(v)), corner(turned(turned(v)))},
        }};
    });
}

// Only quarter turns are used here. Three of them bring SW to NW and W to N, which serves cells
// (2,0) and (1,0). The threshold is the same for each view, since turning keeps the same eight
// neighbours.
std::vector<pixel> hq3xs_reference(const frame& source) {
    return each_block(source, [](const view& v) {
        const view once = turned(v), twice = turned(once), thrice = turned(twice);
        const auto corner = hq3xs_corner;
        const auto edge = hq3xs_edge;
        return std::array<std::array<pixel, 3>, 3>{{
            {corner(v), edge(v), corner(once)},
            {edge(thrice), v.C, edge(once)},
            {corner(thrice), edge(twice), corner(twice)},
        }};
    });
}

}  // namespace mervalo::testing
