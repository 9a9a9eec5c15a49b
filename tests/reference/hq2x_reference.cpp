/*
 * Computes the expected HQ2x and HQ2xS images with one rule per filter, written for the top-left
 * cell only. each_cell visits the four cells of each source pixel, and `seen` gathers the
 * neighbourhood through a placement that brings the cell to the top left before the corner
 * function mixes its colour. hq2x_corner decides by a pattern and further comparisons of
 * neighbours, hq2xs_corner by a pattern and a table alone. The filters also differ in placement,
 * mirrored against turned, and at the image's sides, where HQ2xS reads a margin column.
 */
#include "reference/hq2x_reference.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "reference/hq_model.h"
#include "support/conformance.h"

namespace mervalo::testing {

// Indexed by the pattern, sixteen to a line: pattern 0x13 is entry 3 of the second line, rule 9.
// The header's extern declaration must be seen first, since a const array at namespace scope would
// otherwise be local to this file.
const std::array<std::uint8_t, 256> hq2xs_corner_table = {
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 1, 1, 2, 4, 6, 6,  // 0x00
    1, 1, 2, 9, 1, 1, 2, 9, 2, 4, 1, 1, 2, 4, 2, 1,  // 0x10
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 6, 6, 2, 4, 5, 7,  // 0x20
    1, 1, 2, 9, 1, 1, 2, 9, 2, 4, 5, 1, 2, 4, 2, 7,  // 0x30
    1, 1, 2, 3, 1, 1, 2, 3, 2, 8, 1, 1, 2, 8, 5, 1,  // 0x40
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 5, 1, 2, 4, 5, 1,  // 0x50
    1, 1, 2, 3, 1, 1, 2, 3, 2, 8, 2, 1, 2, 8, 2, 7,  // 0x60
    1, 1, 2, 3, 1, 1, 2, 9, 2, 4, 5, 1, 2, 8, 2, 7,  // 0x70
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 1, 1, 2, 4, 6, 6,  // 0x80
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 5, 1, 2, 4, 5, 1,  // 0x90
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 6, 6, 2, 4, 5, 7,  // 0xA0
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 5, 6, 2, 4, 2, 7,  // 0xB0
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 5, 1, 2, 4, 5, 6,  // 0xC0
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 5, 1, 2, 4, 2, 1,  // 0xD0
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 5, 1, 2, 4, 2, 7,  // 0xE0
    1, 1, 2, 3, 1, 1, 2, 3, 2, 4, 2, 1, 2, 4, 2, 7,  // 0xF0
};

namespace {

using namespace hq_model;

pixel mix_3_1(pixel a, pixel b) { return weighted_mean({{3, a}, {1, b}}); }
pixel mix_2_1_1(pixel a, pixel b, pixel c) { return weighted_mean({{2, a}, {1, b}, {1, c}}); }
pixel mix_5_2_1(pixel a, pixel b, pixel c) { return weighted_mean({{5, a}, {2, b}, {1, c}}); }
pixel mix_3_2_3(pixel a, pixel b, pixel c) { return weighted_mean({{3, a}, {2, b}, {3, c}}); }
pixel mix_6_1_1(pixel a, pixel b, pixel c) { return weighted_mean({{6, a}, {1, b}, {1, c}}); }
pixel mix_14_1_1(pixel a, pixel b, pixel c) { return weighted_mean({{14, a}, {1, b}, {1, c}}); }

// Works on channel differences only, so bits 24-31 play no part and the order of a and b does not
// matter.
bool differ(pixel a, pixel b) {
    const int dr = channel(a, 16) - channel(b, 16), dg = channel(a, 8) - channel(b, 8),
              db = channel(a, 0) - channel(b, 0);
    return std::abs(dr + dg + db) > 192 || std::abs(dr - db) > 28 || std::abs(2 * dg - dr - db) > 48;
}

// A set bit means that the neighbour differs from the centre. hq2x_corner relies on bit 0 being
// NW, bit 1 N and bit 3 W.
int delta_pattern(const view& v) {
    return pattern_of(v, [&](pixel p) { return differ(p, v.C); });
}

pixel hq2x_corner(const view& v) {
    const auto [NW, N, NE, W, C, E, SW, S, SE] = v;
    const int p = delta_pattern(v);
    const bool nw = p & 1, n = p & 2, w = p & 8;
    // NW has no say when both N and W are like the centre.
    if (!n && !w) return mix_2_1_1(C, N, W);
    if (!nw && n && !w) return mix_3_1(C, NW);
    if (!nw && !n && w) return mix_3_1(C, NW);
    if (nw && !n && w) {
        // N is like the centre but W is not. For these patterns, such as 73 = 64 + 8 + 1, W still
        // gets two parts of eight if it is similar to S.
        if (in(p, {73, 77, 105, 109, 125})) return differ(S, W) ? mix_3_1(C, N) : mix_5_2_1(C, W, N);
        return mix_3_1(C, N);
    }
    if (nw && n && !w) {
        // The same case with N and W exchanged, and E in the place of S.
        if (in(p, {19, 23, 51, 55, 119})) return differ(N, E) ? mix_3_1(C, W) : mix_5_2_1(C, N, W);
        return mix_3_1(C, W);
    }
    // All patterns left have both N and W set, so what remains to ask is whether those two are
    // similar to each other and an edge cuts the corner.
    const bool wn = differ(W, N);
    if (!nw) {
        // These patterns ignore `wn` and must be sorted out first, or they would fall through to
        // the 6:1:1 blend at the end.
        if (in(p, {30, 62, 106, 110, 126, 190, 222, 238, 250, 254})) return mix_3_1(C, NW);
        if (in(p, {10, 138})) return wn ? mix_3_1(C, NW) : mix_2_1_1(C, N, W);
        if (in(p, {26, 74})) return wn ? C : mix_2_1_1(C, N, W);
        if (in(p, {14, 42, 142, 170})) return wn ? mix_3_1(C, NW) : mix_3_2_3(W, C, N);
        return wn ? mix_3_1(C, NW) : mix_6_1_1(C, N, W);
    }
    // With NW set as well, differing W and N leave the centre untouched. If they are similar, the
    // pattern sets the centre's share: 2 of 8 for pattern 15, 14 of 16 for 47 and 2 of 4 for 11,
    // which is in neither list.
    if (in(p, {15, 43, 143, 171, 187, 207})) return wn ? C : mix_3_2_3(W, C, N);
    if (in(p, {47, 63, 111, 127, 175, 191, 239, 255})) return wn ? C : mix_14_1_1(C, N, W);
    return wn ? C : mix_2_1_1(C, N, W);
}

pixel hq2xs_corner(const view& v) {
    const auto [NW, N, NE, W, C, E, SW, S, SE] = v;
    // The default is rule 9, which is rule 8 with N and W exchanged; the table holds no values but
    // 1 to 9.
    switch (hq2xs_corner_table[std::size_t(brightness_pattern(v))]) {
        case 1: return mix_2_1_1(C, W, N);
        case 2: return mix_3_1(C, NW);
        case 3: return mix_3_1(C, W);
        case 4: return mix_3_1(C, N);
        case 5: return mix_6_1_1(C, W, N);
        case 6: return mix_3_2_3(W, C, N);
        case 7: return mix_14_1_1(C, W, N);
        case 8: return mix_5_2_1(C, W, N);
        default: return mix_5_2_1(C, N, W);
    }
}

// Where, relative to the centre, the pixel that a cell names (dx, dy) lies.
using placement = std::pair<int, int> (*)(int dx, int dy);

// The nine pixels go in row by row, in the order in which the corner functions unpack the view.
template <class Pixel>
view seen(Pixel at, placement where) {
    const auto p = [&](int dx, int dy) {
        const auto [x, y] = where(dx, dy);
        return at(x, y);
    };
    return {p(-1, -1), p(0, -1), p(1, -1), p(-1, 0), p(0, 0), p(1, 0), p(-1, 1), p(0, 1), p(1, 1)};
}

// Cells (0,0), (0,1), (1,0), (1,1): HQ2x mirrors, HQ2xS turns clockwise.
constexpr placement mirrors[2][2] = {
    {[](int dx, int dy) { return std::pair{dx, dy}; }, [](int dx, int dy) { return std::pair{-dx, dy}; }},
    {[](int dx, int dy) { return std::pair{dx, -dy}; }, [](int dx, int dy) { return std::pair{-dx, -dy}; }},
};
// The choice matters because rules such as 5:2:1 weigh N and W differently. For cell (0,1) a turn
// makes E the rule's N and N its W, while a mirror keeps N and makes E its W. Cell (1,1) is the
// same either way.
constexpr placement turns[2][2] = {
    {[](int dx, int dy) { return std::pair{dx, dy}; }, [](int dx, int dy) { return std::pair{-dy, dx}; }},
    {[](int dx, int dy) { return std::pair{dy, -dx}; }, [](int dx, int dy) { return std::pair{-dx, -dy}; }},
};

// `at` takes image coordinates and `cells` offsets from the centre; the inner lambda joins the
// two, so edge handling stays with the caller.
template <class Pixel, class Corner>
std::vector<pixel> each_cell(const frame& source, Pixel at, const placement (&cells)[2][2], Corner corner) {
    block_image out(source, 2);
    for (std::ptrdiff_t y = 0; y < source.height(); ++y)
        for (std::ptrdiff_t x = 0; x < source.width(); ++x)
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c)
                    out.cell(x, y, r, c) =
                        corner(seen([&](int dx, int dy) { return at(x + dx, y + dy); }, cells[r][c]));
    return out.take();
}

}  // namespace

std::vector<pixel> hq2x_reference(const frame& source) {
    const auto at = [&](std::ptrdiff_t x, std::ptrdiff_t y) { return source.clamped(x, y); };
    return each_cell(source, at, mirrors, hq2x_corner);
}

std::vector<pixel> hq2xs_reference(const frame& source) {
    // Rows are clamped; the margin columns are read as they are.
    const std::ptrdiff_t last = source.height() - 1;
    // Columns -1 and width are read, so the source needs a margin column on each side. The clamp's
    // type is spelled out because 0 is an int and y is not. An empty image never gets here, so
    // `last` is at least 0.
    const auto at = [&](std::ptrdiff_t x, std::ptrdiff_t y) { return source.at(x, std::clamp<std::ptrdiff_t>(y, 0, last)); };
    return each_cell(source, at, turns, hq2xs_corner);
}

}  // namespace mervalo::testing
