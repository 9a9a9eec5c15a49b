/*
 * Computes the expected images of the edge-rule and phosphor filters, one block per source pixel.
 * each_pixel walks the source, lets a lambda write the block and hands over the finished image.
 * Four of the filters share epx_block and differ in block size, in what a turned corner becomes
 * and in whether neighbours are read with `at` or with `clamped`. The other two write their cells
 * themselves. Reads with `at` can leave the image, so the source needs a margin: one pixel for
 * epx_reference and two for epx_plus_reference.
 */
#include "reference/edge_reference.h"

#include "support/conformance.h"

namespace mervalo::testing {
namespace {

// The EPX rule for one 2 x 2 block; `turned(V)` is what a corner beside the
// vertical neighbour V becomes.
template <class Turned>
void epx_block(block_image& out, std::ptrdiff_t x, std::ptrdiff_t y, std::ptrdiff_t step, pixel C,
               pixel N, pixel S, pixel W, pixel E, Turned turned) {
    // With the gate open, N cannot equal both W and E, nor W both N and S, so at most two cells
    // turn and they are diagonally opposite, as when N == W and S == E. Comparisons take the whole
    // word, bits 24-31 included.
    const bool gate = W != E && N != S;
    out.cell(x, y, 0, 0) = gate && N == W ? turned(N) : C;
    out.cell(x, y, 0, step) = gate && N == E ? turned(N) : C;
    out.cell(x, y, step, 0) = gate && S == W ? turned(S) : C;
    out.cell(x, y, step, step) = gate && S == E ? turned(S) : C;
}

template <class Block>
std::vector<pixel> each_pixel(const frame& source, std::ptrdiff_t scale, Block block) {
    block_image out(source, scale);
    for (std::ptrdiff_t y = 0; y < source.height(); ++y)
        for (std::ptrdiff_t x = 0; x < source.width(); ++x) block(out, x, y);
    return out.take();
}

}  // namespace

// Taking off the odd bit of each channel makes its sum even before the shift; otherwise that bit
// would drop into the channel below. For 0x000100 and 0 the result is 0, not 0x000080.
pixel lq_mean_reference(pixel a, pixel b) { return (a + b - ((a ^ b) & 0x010101u)) >> 1; }

// Each operand is halved before the addition, so two odd values lose one: 255 and 255 give 254.
// Unlike the blends, this also works on bits 24-31.
pixel sum_of_halves_reference(pixel a, pixel b) {
    pixel result = 0;
    for (int shift = 0; shift < 32; shift += 8)
        result |= ((((a >> shift) & 0xFF) / 2 + ((b >> shift) & 0xFF) / 2) & 0xFF) << shift;
    return result;
}

std::vector<pixel> epx_reference(const frame& s) {
    return each_pixel(s, 2, [&](block_image& out, std::ptrdiff_t x, std::ptrdiff_t y) {
        epx_block(out, x, y, 1, s.at(x, y), s.at(x, y - 1), s.at(x, y + 1), s.at(x - 1, y), s.at(x + 1, y),
                  [](pixel v) { return v; });
    });
}

std::vector<pixel> scale2x_reference(const frame& s) {
    return each_pixel(s, 2, [&](block_image& out, std::ptrdiff_t x, std::ptrdiff_t y) {
        epx_block(out, x, y, 1, s.at(x, y), s.clamped(x, y - 1), s.clamped(x, y + 1), s.clamped(x - 1, y),
                  s.clamped(x + 1, y), [](pixel v) { return v; });
    });
}

std::vector<pixel> scale3x_reference(const frame& s) {
    return each_pixel(s, 3, [&](block_image& out, std::ptrdiff_t x, std::ptrdiff_t y) {
        const pixel C = s.at(x, y);
        // epx_block with step 2 writes only the four corners, so the whole block is filled first;
        // filling afterwards would wipe out the turned corners.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out.cell(x, y, r, c) = C;
        epx_block(out, x, y, 2, C, s.clamped(x, y - 1), s.clamped(x, y + 1), s.clamped(x - 1, y),
                  s.clamped(x + 1, y), [](pixel v) { return v; });
    });
}

std::vector<pixel> lq2x_reference(const frame& s) {
    return each_pixel(s, 2, [&](block_image& out, std::ptrdiff_t x, std::ptrdiff_t y) {
        const pixel C = s.at(x, y);
        // A turned corner is the mean of the centre and the neighbour here, not the neighbour
        // itself.
        epx_block(out, x, y, 1, C, s.clamped(x, y - 1), s.clamped(x, y + 1), s.clamped(x - 1, y),
                  s.clamped(x + 1, y), [&](pixel v) { return lq_mean_reference(C, v); });
    });
}

std::vector<pixel> epx_plus_reference(const frame& s) {
    return each_pixel(s, 2, [&](block_image& out, std::ptrdiff_t x, std::ptrdiff_t y) {
        const pixel C = s.at(x, y);
        const bool gate = s.at(x - 1, y) != s.at(x + 1, y) && s.at(x, y - 1) != s.at(x, y + 1);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                // The cell's corner lies towards (dx, dy).
                const std::ptrdiff_t dy = r == 0 ? -1 : 1, dx = c == 0 ? -1 : 1;
                // V and H are the neighbours on the cell's side, Vo and Ho those opposite. D1 lies
                // between V and Ho, D2 between H and Vo: for the top-left cell, V = N, H = W, D1 =
                // NE and D2 = SW.
                const pixel V = s.at(x, y + dy), H = s.at(x + dx, y);
                const pixel Vo = s.at(x, y - dy), Ho = s.at(x - dx, y);
                const pixel D1 = s.at(x - dx, y + dy), D2 = s.at(x + dx, y - dy);
                pixel cell = C;
                if (gate) {
                    const pixel VV = s.at(x, y + 2 * dy), HH = s.at(x + 2 * dx, y);
                    const pixel VoVo = s.at(x, y - 2 * dy), HoHo = s.at(x - 2 * dx, y);
                    // The order matters: after this test V == H, so the later branches need only
                    // V. The centre stays if both diagonals break from the opposite neighbours
                    // while those run on outwards; otherwise unequal diagonals give V in full, and
                    // equal ones give a half blend if V or H runs on outwards.
                    if (V != H) cell = C;
                    else if (D1 != Ho && D2 != Vo && Ho == HoHo && Vo == VoVo) cell = C;
                    else if (D1 != D2) cell = V;
                    else if (H == HH || V == VV) cell = sum_of_halves_reference(C, V);
                    else cell = V;
                } else if (H == V && H == Vo && D1 == C && C != H) {
                    // Reached only with the gate closed, here because V == Vo. For the top-left
                    // cell, N = W = S = A with C = NE = B softens the corner to half A, half B.
                    cell = sum_of_halves_reference(C, H);
                }
                out.cell(x, y, r, c) = cell;
            }
        }
    });
}

std::vector<pixel> phosphor3x_reference(const frame& s) {
    return each_pixel(s, 3, [&](block_image& out, std::ptrdiff_t x, std::ptrdiff_t y) {
        const pixel C = s.at(x, y);
        const unsigned Cr = (C >> 16) & 0xFF, Cg = (C >> 8) & 0xFF, Cb = C & 0xFF;
        // Blue comes from the left neighbour and red from the right one; outside the image they
        // count as 0, so the margin is never read.
        const unsigned Lb = x > 0 ? s.at(x - 1, y) & 0xFF : 0;
        const unsigned Rr = x + 1 < s.width() ? (s.at(x + 1, y) >> 16) & 0xFF : 0;
        const auto rgb = [](unsigned r, unsigned g, unsigned b) { return pixel(r << 16 | g << 8 | b); };
        const pixel stripes[3] = {rgb(Cr, Cg >> 1, Lb >> 1), rgb(Cr >> 1, Cg, Cb >> 1), rgb(Rr >> 1, Cg >> 1, Cb)};
        // The third row is a darker copy of the stripes: one more halving, and the mask clears the
        // low two bits. Inside a white area the first stripe is 0xFF7F7F and its scan cell
        // 0x7C3C3C.
        const pixel scan[3] = {rgb((Cr >> 1) & 0x7C, (Cg >> 2) & 0x7C, (Lb >> 2) & 0x7C),
                               rgb((Cr >> 2) & 0x7C, (Cg >> 1) & 0x7C, (Cb >> 2) & 0x7C),
                               rgb((Rr >> 2) & 0x7C, (Cg >> 2) & 0x7C, (Cb >> 1) & 0x7C)};
        for (int c = 0; c < 3; ++c) {
            out.cell(x, y, 0, c) = stripes[c];
            out.cell(x, y, 1, c) = stripes[c];
            out.cell(x, y, 2, c) = scan[c];
        }
    });
}

}  // namespace mervalo::testing
