// Blending primitives and similarity tests at their boundary values.
#include <gtest/gtest.h>

#include <random>

#include "hq/blend.h"
#include "hq/similarity.h"

namespace mervalo {
namespace {

TEST(Blend, BoundaryValues) {
    struct example {
        const char* what;
        pixel value, expected;
    };
    // Expected values are the weighted sum over the total weight, rounded down: white and black at
    // 3 to 1 give 765 / 4 = 191, or 0xBF, and the mixed 2_1_1 gives (510 + 128 + 0) / 4 = 159, or
    // 0x9F. The white rows push each channel's sum to its maximum, where a carry into the next
    // channel would show.
    const example examples[] = {
        {"mix_3_1 white black", mix_3_1(0xFFFFFF, 0x000000), 0xBFBFBF},
        {"mix_1_1 rounds down", mix_1_1(0x000001, 0x000002), 0x000001},
        {"mix_14_1_1 whites", mix_14_1_1(0xFFFFFF, 0xFFFFFF, 0xFFFFFF), 0xFFFFFF},
        {"mix_5_2_1 whites", mix_5_2_1(0xFFFFFF, 0xFFFFFF, 0xFFFFFF), 0xFFFFFF},
        {"mix_2_7_7 whites", mix_2_7_7(0xFFFFFF, 0xFFFFFF, 0xFFFFFF), 0xFFFFFF},
        {"mix_3_2_3 whites", mix_3_2_3(0xFFFFFF, 0xFFFFFF, 0xFFFFFF), 0xFFFFFF},
        {"mix_3_1 clears bits 24-31", mix_3_1(0xFF123456, 0xFF123456), 0x00123456},
        {"mix_2_1_1 mixed", mix_2_1_1(0xFFFFFF, 0x808080, 0x000000), 0x9F9F9F},
    };
    for (const example& e : examples) EXPECT_EQ(e.value, e.expected) << e.what;
}

// What a shortcut blend stores into its cell.
template <class... Operands>
pixel stored(void (*blend)(pixel*, Operands...), Operands... operands) {
    // No example expects this filler, so a blend that stores nothing fails. Operands is deduced
    // from the blend and from the arguments alike, which is why the literals passed in need their
    // u suffix.
    pixel cell = 0x5A5A5A5A;
    blend(&cell, operands...);
    return cell;
}

TEST(Blend, ShortcutKeepsTheFirstOperandOnlyWhenAllAreEqual) {
    struct example {
        const char* what;
        pixel value, expected;
    };
    // Equality is that of whole words: 0xFF123456 and 0x00123456 share a colour but are blended,
    // which clears bits 24-31. Two equal operands out of three are not enough either: 2_1_1 with
    // only the last one at 4 gives 4 / 4 = 1 in the low channel and loses the 0xAB.
    const example examples[] = {
        {"3_1 equal", stored(mix_3_1_eq, 0xFF123456u, 0xFF123456u), 0xFF123456},
        {"3_1 bits 24-31 differ", stored(mix_3_1_eq, 0xFF123456u, 0x00123456u), 0x00123456},
        {"7_1 equal", stored(mix_7_1_eq, 0x80FFFFFFu, 0x80FFFFFFu), 0x80FFFFFF},
        {"1_1 equal", stored(mix_1_1_eq, 0x01000001u, 0x01000001u), 0x01000001},
        {"1_1 rounds down", stored(mix_1_1_eq, 0x000001u, 0x000002u), 0x000001},
        {"2_1_1 all equal", stored(mix_2_1_1_eq, 0xAB010203u, 0xAB010203u, 0xAB010203u), 0xAB010203},
        {"2_1_1 two equal", stored(mix_2_1_1_eq, 0xAB000000u, 0xAB000000u, 0x000004u), 0x000001},
        {"2_1_1 mixed", stored(mix_2_1_1_eq, 0xFFFFFFu, 0x808080u, 0x000000u), 0x9F9F9F},
        {"2_7_7 all equal", stored(mix_2_7_7_eq, 0xFF336699u, 0xFF336699u, 0xFF336699u), 0xFF336699},
        {"2_7_7 mixed", stored(mix_2_7_7_eq, 0x000000u, 0xFFFFFFu, 0xFFFFFFu), 0xDFDFDF},
    };
    for (const example& e : examples) EXPECT_EQ(e.value, e.expected) << e.what;
}

// Every blend against per-channel arithmetic on random words.
TEST(Blend, MatchesPerChannelWeightedMeans) {
    // Blends of two operands are wrapped to ignore a third, and their wc of 0 keeps it out of both
    // the sum and the divisor.
    struct weights {
        const char* what;
        pixel (*blend)(pixel, pixel, pixel);
        unsigned wa, wb, wc;
    };
    const weights blends[] = {
        {"3_1", [](pixel a, pixel b, pixel) { return mix_3_1(a, b); }, 3, 1, 0},
        {"7_1", [](pixel a, pixel b, pixel) { return mix_7_1(a, b); }, 7, 1, 0},
        {"1_1", [](pixel a, pixel b, pixel) { return mix_1_1(a, b); }, 1, 1, 0},
        {"2_1_1", mix_2_1_1, 2, 1, 1},
        {"5_2_1", mix_5_2_1, 5, 2, 1},
        {"3_2_3", mix_3_2_3, 3, 2, 3},
        {"6_1_1", mix_6_1_1, 6, 1, 1},
        {"14_1_1", mix_14_1_1, 14, 1, 1},
        {"2_7_7", mix_2_7_7, 2, 7, 7},
    };
    // A fixed seed makes a failure repeat with the same words.
    std::mt19937 rng(3);
    for (const weights& w : blends) {
        for (int i = 0; i < 2000; ++i) {
            // Whole random words carry bits 24-31 too, while the expected value is built from the
            // lower three channels alone, so a blend that lets those bits through fails.
            const pixel a = rng(), b = rng(), c = rng();
            pixel expected = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const unsigned sum = w.wa * ((a >> shift) & 0xFF) + w.wb * ((b >> shift) & 0xFF) +
                                     w.wc * ((c >> shift) & 0xFF);
                // The division comes once, after summing; rounding each term first would turn the
                // 1_1 mean of 1 and 1 into 0.
                expected |= (sum / (w.wa + w.wb + w.wc)) << shift;
            }
            ASSERT_EQ(w.blend(a, b, c), expected) << w.what << std::hex << " " << a << " " << b << " " << c;
        }
    }
}

TEST(Similarity, YuvOfPacksBrightnessAndColourDifferences) {
    EXPECT_EQ(yuv_of(0x000000), 0x00002080u);
    // The channel sum 765 times 16384 is 0xBF4000, and the offset 0x2080 brings it to 0xBF6080.
    EXPECT_EQ(yuv_of(0xFFFFFF), 0x00BF6080u);
    EXPECT_EQ(yuv_of(0x646464), 0x004B2080u);
    // One step of red raises the sum to 301, which gives 0x4B4000. Adding 16 for red minus blue,
    // the offset 0x2080 and -1 for the green term, -1 / 8 rounded down, makes 0x4B608F.
    EXPECT_EQ(yuv_of(0x656464), 0x004B608Fu);
    EXPECT_EQ(yuv_of(0xFF646464), yuv_of(0x646464));
}

TEST(Similarity, BoundaryPairs) {
    struct example {
        const char* test;
        int (*differs)(pixel, pixel);
        pixel a, b;
        int expected;
    };
    // The sum's two lowest bits fall into the middle byte, so greys 0x40 and 0x41, with sums 192
    // and 195, differ, while 0x40 and 0x44, with sums 192 and 204, do not. From 0x40 to 0x80 the
    // top byte moves by exactly 0x30, which still counts as similar. The delta rows likewise sit
    // on and just past 28, 192 and 48.
    const example examples[] = {
        {"yuv", yuv_differs, 0x646464, 0x656464, 1},
        {"yuv", yuv_differs, 0x808080, 0x909090, 0},
        {"yuv", yuv_differs, 0x000000, 0x000010, 0},
        {"yuv", yuv_differs, 0x404040, 0x414141, 1},
        {"yuv", yuv_differs, 0x404040, 0x424242, 1},
        {"yuv", yuv_differs, 0x404040, 0x434343, 1},
        {"yuv", yuv_differs, 0x404040, 0x444444, 0},
        {"yuv", yuv_differs, 0x404040, 0x808080, 0},
        {"yuv", yuv_differs, 0x404040, 0x848484, 1},
        {"yuv", yuv_differs, 0xFF123456, 0x00123456, 0},
        {"delta", delta_differs, 0x000000, 0x070707, 0},
        {"delta", delta_differs, 0x000000, 0x1C0000, 0},
        {"delta", delta_differs, 0x000000, 0x1D0000, 1},
        {"delta", delta_differs, 0x000000, 0x404040, 0},
        {"delta", delta_differs, 0x000000, 0x414141, 1},
        {"delta", delta_differs, 0x000000, 0x001800, 0},
        {"delta", delta_differs, 0x000000, 0x001900, 1},
        {"delta", delta_differs, 0xFF123456, 0x00123456, 0},
    };
    for (const example& e : examples) {
        EXPECT_EQ(e.differs(e.a, e.b), e.expected) << e.test << std::hex << " " << e.a << " " << e.b;
        // The answer must not depend on which pixel comes first.
        EXPECT_EQ(e.differs(e.b, e.a), e.expected) << e.test << " swapped";
    }
}

// Both tests against the same formulas written with plain channel arithmetic.
TEST(Similarity, MatchesChannelArithmeticOnRandomPairs) {
    std::mt19937 rng(4);
    const auto channel = [](pixel p, int shift) { return int((p >> shift) & 0xFF); };
    for (int i = 0; i < 200000; ++i) {
        // In the near half, the XOR touches only the low five bits of each channel, so no channel
        // moves by more than 31 and bits 24-31 stay equal.
        const pixel a = rng();
        // Half the pairs near each other, where the bounds decide.
        const pixel b = i % 2 ? rng() : a ^ (rng() & 0x1F1F1F);
        const int dr = channel(a, 16) - channel(b, 16), dg = channel(a, 8) - channel(b, 8),
                  db = channel(a, 0) - channel(b, 0);
        // All bounds are strict, so a value equal to its limit is still similar. The result is
        // compared as an int, which holds the test to exactly 0 or 1.
        const int delta = std::abs(dr + dg + db) > 192 || std::abs(dr - db) > 28 || std::abs(2 * dg - dr - db) > 48;
        ASSERT_EQ(delta_differs(a, b), delta) << std::hex << a << " " << b;
        const auto yuv = [&](pixel p) {
            const int r = channel(p, 16), g = channel(p, 8), bl = channel(p, 0);
            const int d = 2 * g - r - bl;
            // Integer division rounds towards zero, so negative d takes its own branch to round
            // down: -1 gives -1, not 0. The offset 8320 outweighs the lowest colour terms, -4080
            // and -64, so they never borrow from the brightness sum.
            return 16384 * (r + g + bl) + 16 * (r - bl) + 8320 + (d >= 0 ? d / 8 : -((-d + 7) / 8));
        };
        const int ya = yuv(a), yb = yuv(b);
        // Each byte is masked out in place, so the limits carry the same shift: 0x300000 is 48
        // steps of the top byte and 0x700 is 7 of the middle one.
        const int yuv_expected = std::abs((ya & 0xFF0000) - (yb & 0xFF0000)) > 0x300000 ||
                                 std::abs((ya & 0xFF00) - (yb & 0xFF00)) > 0x700 ||
                                 std::abs((ya & 0xFF) - (yb & 0xFF)) > 6;
        ASSERT_EQ(yuv_differs(a, b), yuv_expected) << std::hex << a << " " << b;
    }
}

}  // namespace
}  // namespace mervalo
