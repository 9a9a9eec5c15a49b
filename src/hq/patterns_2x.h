// The patterns of many 2 x 2 neighbourhoods at once, branch free: a group
// of pixels in 16-bit lanes (twice as many as a vector has 32-bit lanes),
// from per-pixel values converted once per piece of a row. HQ2x also answers
// the tests of the corner pairs its rules need.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "hq/brightness.h"
#include "hq/neighbours.h"
#include "hq/pattern_lanes.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN
namespace hq {

using namespace ::mervalo::hq;

// Pixels classified at once, one per 16-bit lane.
inline constexpr std::ptrdiff_t group_pixels = 2 * vec::lanes;
// Columns classified at once, and the slack after them that lets the last
// groups read past the piece.
inline constexpr std::ptrdiff_t piece = 128;
inline constexpr std::ptrdiff_t slack = 2 * group_pixels;
static_assert(piece % group_pixels == 0);
// The values of the columns -1 to Columns of a row and two groups after
// them, in whole groups. The arrays of values and tests start on vector
// boundaries (alignas(vec)), so that the loads and stores at multiples of
// group_pixels never straddle two cache lines.
template <std::ptrdiff_t Columns>
using values16 = std::int16_t[(Columns + 2 + slack + group_pixels - 1) / group_pixels * group_pixels];

// The group of pixels from p as 16-bit red, green and blue.
struct group_channels {
    vec red, green, blue;
};
inline group_channels channels_of_group(const pixel* p) {
    const vec byte = splat(0xFFu);
    const vec low = load(p), high = load(p + vec::lanes);
    return {narrow32(shift_right<16>(low) & byte, shift_right<16>(high) & byte),
            narrow32(shift_right<8>(low) & byte, shift_right<8>(high) & byte), narrow32(low & byte, high & byte)};
}

// HQ2x compares R + G + B, R - B and 2G - R - B: their differences are the
// sums of the channel differences that delta_differs bounds. Each is scaled
// so that its bound becomes one shared bound: an integer difference d is
// within 192, 28 or 48 exactly when 4d, 27d or 16d is within 768.
template <std::ptrdiff_t Columns>
struct delta_values {
    alignas(vec) values16<Columns> sum, red_blue, colour;
};
inline constexpr std::int16_t sum_scale = 4, red_blue_scale = 27, colour_scale = 16;
inline constexpr std::int16_t scaled_bound = 768;
static_assert(sum_scale * 192 <= scaled_bound && scaled_bound < sum_scale * 193);
static_assert(red_blue_scale * 28 <= scaled_bound && scaled_bound < red_blue_scale * 29);
static_assert(colour_scale * 48 <= scaled_bound && scaled_bound < colour_scale * 49);

template <class Values>
inline void set_delta_values(Values& out, std::ptrdiff_t i, pixel p) {
    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    out.sum[i] = std::int16_t(sum_scale * (r + g + b));
    out.red_blue[i] = std::int16_t(red_blue_scale * (r - b));
    out.colour[i] = std::int16_t(colour_scale * (2 * g - r - b));
}

// Values 0 .. count of a row by `group(i)`, a group from i, and `one(i)`,
// one from i; then zeros in `values` after them, for two groups more. A row
// of a group or more ends with a group that overlaps the one before.
template <std::size_t Arrays, class Group, class One>
inline void fill_values(std::int16_t* const (&values)[Arrays], std::ptrdiff_t count, Group group, One one) {
    std::ptrdiff_t i = 0;
    for (; i + group_pixels <= count; i += group_pixels) group(i);
    if (i > 0 && i < count) group(count - group_pixels);
    else
        for (; i < count; ++i) one(i);
    for (std::int16_t* const v : values)
        for (std::ptrdiff_t k = 0; k < slack; k += group_pixels) store16(v + count + k, splat(0));
}

// Asks for the pixels `ahead` bytes after p, unless `ahead` is 0: those of a
// row further down, so that they are in the caches by the time it comes.
// Prefetching does not fault, past the frame neither.
inline void prefetch_ahead(const pixel* p, std::ptrdiff_t ahead) {
    if (ahead != 0)
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + std::uintptr_t(ahead)));
}

// out[i .. i + group_pixels) from the group of pixels from p; where bytes
// multiply, each value a sum of channels weighed by a multiply-add of bytes
// and one of their pairs.
template <class V = vec, class Values>
    requires multiplies_bytes<V>
inline void set_group_delta_values(Values& out, std::ptrdiff_t i, const pixel* p) {
    const auto values = [p](int blue, int green, int red) {
        const V weights = splat(pixel(std::uint8_t(blue)) | pixel(std::uint8_t(green)) << 8 | pixel(std::uint8_t(red)) << 16);
        const auto sums = [&](V pixels) { return multiply_add16(multiply_add8(pixels, weights), splat(0x00010001u)); };
        return narrow32(sums(load(p)), sums(load(p + V::lanes)));
    };
    store16(out.sum + i, values(sum_scale, sum_scale, sum_scale));
    store16(out.red_blue + i, values(-red_blue_scale, 0, red_blue_scale));
    store16(out.colour + i, values(-colour_scale, 2 * colour_scale, -colour_scale));
}
template <class V = vec, class Values>
    requires(!multiplies_bytes<V>)
inline void set_group_delta_values(Values& out, std::ptrdiff_t i, const pixel* p) {
    const group_channels c = channels_of_group(p);
    store16(out.sum + i, mul16(add16(add16(c.red, c.green), c.blue), splat16(sum_scale)));
    store16(out.red_blue + i, mul16(sub16(c.red, c.blue), splat16(red_blue_scale)));
    store16(out.colour + i, mul16(sub16(add16(c.green, c.green), add16(c.red, c.blue)), splat16(colour_scale)));
}

// out[0 .. count) from row[0 .. count), prefetching `ahead`.
template <class Values>
inline void fill_delta_values(Values& out, const pixel* row, std::ptrdiff_t count, std::ptrdiff_t ahead) {
    fill_values({out.sum, out.red_blue, out.colour}, count, [&](std::ptrdiff_t i) {
        prefetch_ahead(row + i, ahead);
        set_group_delta_values(out, i, row + i);
    }, [&](std::ptrdiff_t i) { set_delta_values(out, i, row[i]); });
}

template <class Values>
inline void fill_brightness(Values& out, const pixel* row, std::ptrdiff_t count, std::ptrdiff_t ahead) {
    fill_values({out}, count, [&](std::ptrdiff_t i) {
        prefetch_ahead(row + i, ahead);
        store16(out + i, narrow32(brightness_of(load(row + i)), brightness_of(load(row + i + vec::lanes))));
    }, [&](std::ptrdiff_t i) { out[i] = std::int16_t(::mervalo::brightness_of(row[i])); });
}

// The values of the pixels at one position of a row, one vector each.
struct delta_lanes {
    vec sum, red_blue, colour;
};

template <class Values>
inline delta_lanes delta_lanes_at(const Values& v, std::ptrdiff_t at) {
    return {load16(v.sum + at), load16(v.red_blue + at), load16(v.colour + at)};
}

// The values with k - 32768 added, k the shared bound: a lane of
// (u + k - 32768 - v) is signed less than 2k + 1 - 32768 exactly when
// |u - v| <= k, taken as unsigned (u + k - v) is at most 2k (the differences
// of scaled values lie within +-16320, so nothing wraps twice).
inline constexpr std::int16_t bound_offset = scaled_bound - 32768;
inline delta_lanes bounded(const delta_lanes& u) {
    const vec offset = splat16(bound_offset);
    return {add16(u.sum, offset), add16(u.red_blue, offset), add16(u.colour, offset)};
}

// All ones in the lanes where delta_differs is 0, from the bounded values of
// one pixel and the values of the other: the largest of the three offset
// differences is within the bound. The bound is the greater operand, as a
// comparison against a constant on the right compiles to two operations.
inline vec delta_similar(const delta_lanes& u, const delta_lanes& v) {
    const vec largest = max16(max16(sub16(u.sum, v.sum), sub16(u.red_blue, v.red_blue)), sub16(u.colour, v.colour));
    return greater16(splat16(std::int16_t(scaled_bound + bound_offset + 1)), largest);
}

// The classification of a piece of a row: the pattern of every pixel and its
// answers to the corner-pair tests (bit k for corner_pairs[k]; 0 where the
// rules need none). A group is flat when all the pixels around it are one
// word: every block is four copies of it with bits 24-31 cleared (pattern 0).
// Where bytes multiply, instead the byte offset of each pixel's row of cell
// words (words_2x_of, 16 bytes a row), as an unsigned 16-bit number, from
// which split_word_rows finds the patterns and answers where needed.
struct piece_patterns {
    std::uint8_t pattern[piece + slack];
    std::uint8_t pairs[piece + slack];
    std::int16_t word_row[piece + slack];
    bool flat[piece / group_pixels];
};

// The patterns and the answers of the group from i, in 16-bit lanes;
// `Answers` rows of words a pattern, 16 or 1.
template <std::uint32_t Answers>
inline void store_classes(piece_patterns& out, std::ptrdiff_t i, vec pattern, vec pairs) {
    static_assert(Answers == 16 || Answers == 1);
    if constexpr (multiplies_bytes<vec>) {
        store16(out.word_row + i, Answers == 16 ? shift_left16<8>(pattern) | shift_left16<4>(pairs)
                                                : shift_left16<4>(pattern));
    } else {
        store_narrowed8(out.pattern + i, pattern);
        store_narrowed8(out.pairs + i, pairs);
    }
}

// The patterns and answers of columns [from, to) from their rows of words,
// `Answers` rows a pattern.
template <std::uint32_t Answers>
inline void split_word_rows(piece_patterns& classes, std::ptrdiff_t from, std::ptrdiff_t to) {
    for (std::ptrdiff_t i = from; i < to; ++i) {
        const std::uint32_t row = std::uint16_t(classes.word_row[i]) / 16u;
        classes.pattern[i] = std::uint8_t(row / Answers);
        classes.pairs[i] = std::uint8_t(row % Answers);
    }
}

// True when columns -1 to group_pixels of the three rows all equal current[0]. The
// current row is looked at first, which ends the test early on busy content.
inline bool flat_group(const pixel* above, const pixel* current, const pixel* below) {
    const vec c = splat(current[0]);
    const auto row_same = [&](const pixel* row) {
        vec same = equal(load(row - 1), c);
        for (std::ptrdiff_t k = vec::lanes - 1; k < group_pixels + 1; k += vec::lanes)
            same = same & equal(load(row + std::min(k, group_pixels + 1 - vec::lanes)), c);
        return same;
    };
    if (!all_lanes(row_same(current))) return false;
    return all_lanes(row_same(above) & row_same(below));
}

// Every group of the first count columns that is not flat by `classify(i)`,
// recording the flat groups that lie wholly in them.
template <class Classify>
inline void classify_groups(const pixel* above, const pixel* current, const pixel* below, std::ptrdiff_t count,
                            piece_patterns& out, Classify classify) {
    for (std::ptrdiff_t i = 0; i < count; i += group_pixels) {
        const bool flat = i + group_pixels <= count && flat_group(above + i, current + i, below + i);
        out.flat[i / group_pixels] = flat;
        if (!flat) classify(i);
    }
}

// The tests between the pixels of an upper row u and a lower row l, at array
// index q: u[q] with l[q], u[q] with l[q + 1], u[q + 1] with l[q].
template <std::ptrdiff_t Columns>
struct row_pair_tests {
    alignas(vec) values16<Columns> vertical, down_right, down_left;
};

// Positions tested for the groups of count columns: every group reads the
// tests at its own position and the one before.
constexpr std::ptrdiff_t tested_positions(std::ptrdiff_t count) {
    return (count - 1) / group_pixels * group_pixels + 2 * group_pixels;
}

// The tests of the rows upper and lower; with `across`, also the tests of
// the upper row with itself there, u[q] with u[q + 1].
template <class Tests, class Values>
inline void set_pair_tests(Tests& out, const Values& upper, const Values& lower,
                           std::ptrdiff_t count, std::int16_t* across = nullptr) {
    for (std::ptrdiff_t q = 0; q < tested_positions(count); q += group_pixels) {
        const delta_lanes u = bounded(delta_lanes_at(upper, q)), u_next = delta_lanes_at(upper, q + 1);
        const delta_lanes l = delta_lanes_at(lower, q);
        store16(out.vertical + q, delta_similar(u, l));
        store16(out.down_right + q, delta_similar(u, delta_lanes_at(lower, q + 1)));
        store16(out.down_left + q, delta_similar(bounded(l), u_next));
        if (across) store16(across + q, delta_similar(u, u_next));
    }
}

// Pieces of a row whose classification is carried down a frame at once: a
// frame is walked in strips of 1024 columns, each from the top row to the
// bottom, which keeps the carried values and tests of HQ2x within 32 KiB.
inline constexpr std::ptrdiff_t strip_pieces = 8;

// Slots for the rows of a strip, used in turn going down: slot k
// counted from the first in use; `advance` makes the second the first.
template <class Row, int Slots>
class row_ring {
public:
    void restart() { first_ = 0; }
    void advance() { first_ = (first_ + 1) % Slots; }
    Row& operator[](int k) { return rows_[(first_ + k) % Slots]; }

private:
    alignas(vec) Row rows_[Slots];
    int first_ = 0;
};

// HQ2x. Each test of two pixels is made once: a pixel's tests with its
// neighbours and the corner-pair tests are the tests of the row with itself
// (across), and of the row pairs above and below it, the lower of which the
// next row takes as its upper. A row of up to Pieces pieces keeps its values
// and those of the row below, and the tests of both row pairs, filled by
// `start_row` for the whole row at once, so that pieces side by side share
// the values and tests at their borders; the next row fills the older values
// and tests anew, unless `top` says that the row before was not its upper
// neighbour. Each row below asks for the pixels `ahead` bytes after its own,
// the next row's (none where `ahead` is 0). `classify` then finds the
// classes of piece k.
template <std::ptrdiff_t Pieces>
class delta_rows {
public:
    explicit delta_rows(std::ptrdiff_t ahead = 0) : ahead_(ahead) {}
    void start_row(const pixel* above, const pixel* current, const pixel* below, std::ptrdiff_t count, bool top) {
        // values_[0] is the row, values_[1] the row below; tests_[0] the upper pair, tests_[1] the lower.
        if (top) {
            values_.restart(), tests_.restart();
            fill_delta_values(values_[1], above - 1, count + 2, 0);
            fill_delta_values(values_[0], current - 1, count + 2, 0);
            set_pair_tests(tests_[0], values_[1], values_[0], count);
        } else {
            values_.advance(), tests_.advance();
        }
        fill_delta_values(values_[1], below - 1, count + 2, ahead_);
        set_pair_tests(tests_[1], values_[0], values_[1], count, across_);
    }
    void classify(std::ptrdiff_t k, const pixel* above, const pixel* current, const pixel* below,
                  std::ptrdiff_t count, piece_patterns& out) {
        const tests& up = tests_[0], &down = tests_[1];
        classify_groups(above, current, below, count, out, [&](std::ptrdiff_t i) {
            // The pixels at array index p, and the tests they read at p and at p - 1.
            const std::ptrdiff_t p = k * piece + i + 1;
            // In the order of the neighbours' bits.
            const vec neighbours[8] = {load16(up.down_right + p - 1),   load16(up.vertical + p),
                                       load16(up.down_left + p),        load16(across_ + p - 1),
                                       load16(across_ + p),             load16(down.down_left + p - 1),
                                       load16(down.vertical + p),       load16(down.down_right + p)};
            static_assert(NW == 0 && N == 1 && NE == 2 && W == 3 && E == 4 && SW == 5 && S == 6 && SE == 7);
            // W with N, N with E, E with S, S with W.
            const vec corners[4] = {load16(up.down_left + p - 1), load16(up.down_right + p),
                                    load16(down.down_left + p), load16(down.down_right + p - 1)};
            store_classes<16>(out, i, different_bits<16>(neighbours), different_bits<16>(corners));
        });
    }

private:
    static constexpr std::ptrdiff_t columns = Pieces * piece;
    using tests = row_pair_tests<columns>;
    row_ring<delta_values<columns>, 2> values_;
    row_ring<tests, 2> tests_;
    alignas(vec) values16<columns> across_;
    std::ptrdiff_t ahead_;
};

// HQ2xS; its rules need no pairs, which are left 0. A row keeps the values
// of the rows above, at and below it, filled by `start_row` for the whole
// row; the next row fills the oldest anew, unless `top`; the row below
// prefetches as delta_rows does.
template <std::ptrdiff_t Pieces>
class brightness_rows {
public:
    explicit brightness_rows(std::ptrdiff_t ahead = 0) : ahead_(ahead) {}
    void start_row(const pixel* above, const pixel* current, const pixel* below, std::ptrdiff_t count, bool top) {
        if (top) {
            rows_.restart();
            fill_brightness(rows_[0], above - 1, count + 2, 0);
            fill_brightness(rows_[1], current - 1, count + 2, 0);
        } else {
            rows_.advance();
        }
        fill_brightness(rows_[2], below - 1, count + 2, ahead_);
    }
    void classify(std::ptrdiff_t k, const pixel* above, const pixel* current, const pixel* below,
                  std::ptrdiff_t count, piece_patterns& out) {
        const std::int16_t *const a = rows_[0] + k * piece, *const m = rows_[1] + k * piece,
                           *const b = rows_[2] + k * piece;
        classify_groups(above, current, below, count, out, [&](std::ptrdiff_t i) {
            const vec v[9] = {load16(a + i), load16(a + i + 1), load16(a + i + 2), load16(m + i),    load16(m + i + 2),
                              load16(b + i), load16(b + i + 1), load16(b + i + 2), load16(m + i + 1)};
            store_classes<1>(out, i, patterns_of_brightness(v), splat(0));
        });
    }

private:
    row_ring<values16<Pieces * piece>, 3> rows_;
    std::ptrdiff_t ahead_;
};

}  // namespace hq
MERVALO_VECTOR_END
