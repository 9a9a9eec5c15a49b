// The vector rows of 2xSaI, Super 2xSaI and Super Eagle, written once over
// `vec` and compiled for every instruction set. The windows of a vector of
// neighbouring pixels are held as sixteen vectors, one per position, each
// loaded from the source row at that position's column offset; a filter's
// `decide` turns them into blocks by lane masks. On busy pixel art the cases
// of neighbouring pixels change too often for a test of whether any lane
// needs a rule to pay for itself; two tests do: pixels whose cores are all
// of one colour become copies of it in every filter of the family (flat
// areas; such vectors are found ahead and copied apart from the others), and
// vectors where no diagonal holds in any lane skip the rules of the
// diagonals. The second is made where they come in runs, among noise (a group
// of vectors without a flat one), in Super 2xSaI everywhere, and everywhere
// in WebAssembly, whose engine makes the rules it skips dearer (a select is
// three instructions there, and the window does not stay in registers);
// elsewhere it costs more than it saves. The pixels that do not fill a
// vector go through the plain row, so the vector loads reach exactly the
// columns the plain one reads.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "sai/sai_rows.h"
#include "simd/prefetch.h"
#include "simd/vector.h"
#include "simd/vector_walk.h"

MERVALO_VECTOR_BEGIN
namespace {

using window = window_of<vec>;
using block = block_of<vec>;

// The averages of averages.h, lane by lane, from per-byte averages rounded
// down: floor((3a + b) / 4) is the average of a with the average of a and b.
// Bits 24-31 are averaged too and cleared at the end.
vec colour_of(vec p) { return p & splat(0x00FFFFFFu); }

vec half_mix(vec a, vec b) { return colour_of(average_down_u8(a, b)); }

vec half_mix_eq(vec a, vec b) { return select(equal(a, b), a, half_mix(a, b)); }

// The sum of a, b, c and d is twice the sum of the averages ab and cd plus
// the halves they dropped, and the average of ab and cd drops one more: the
// quarter is one more than that average where all three dropped a half.
vec quarter_mix(vec a, vec b, vec c, vec d) {
    const vec ab = average_down_u8(a, b), cd = average_down_u8(c, d);
    return colour_of(average_down_u8(ab, cd)) + ((a ^ b) & (c ^ d) & (ab ^ cd) & splat(0x010101u));
}

// quarter_mix_3_1(a, b) given ab = average_down_u8(a, b), before bits 24-31
// are cleared.
vec three_to_one(vec a, vec ab) { return average_down_u8(a, ab); }

// Where the core crosses two colours (both diagonals hold, b1 = c2 and
// b2 = c1, and b1 differs from b2): the number of probe pairs solid in b1's
// colour minus the number solid in b2's, the vote of Super 2xSaI and Super
// Eagle (2xSaI's is its negation). A pair counts where its pixels are equal,
// +1 where one of them is b1 and -1 where it is b2; that pixel is compared
// with whichever core pixel of the colour the filters' edge patterns compare
// it with, so those tests serve twice. A test of whether any lane crosses
// would keep them apart and cost more than the vote. Elsewhere the value
// means nothing; on a core of one colour it is 0. Inline because it has
// several callers: out of line, it would take the window's address, and the
// window would be stored to memory on every vector instead of staying in
// registers.
inline vec crossing_vote(const window& w) {
    const auto pair = [](vec solid, vec is_b1, vec is_b2) { return solid & (is_b2 - is_b1); };
    return (pair(equal(w.b0, w.a1), equal(w.b0, w.b1), equal(w.b0, w.c1)) +
            pair(equal(w.a2, w.b3), equal(w.a2, w.b1), equal(w.a2, w.b2))) +
           (pair(equal(w.c0, w.d1), equal(w.c0, w.b1), equal(w.c0, w.c1)) +
            pair(equal(w.c3, w.d2), equal(w.c3, w.c2), equal(w.c3, w.b2)));
}

// The lane masks of the core's diagonals: only b1 = c2, only b2 = c1, both.
struct diagonals {
    vec falls, rises, only_falls, only_rises, both;
};

diagonals diagonals_of(const window& w) {
    const vec falls = equal(w.b1, w.c2), rises = equal(w.b2, w.c1);
    return {falls, rises, and_not(rises, falls), and_not(falls, rises), falls & rises};
}

// Whether a decide looks for vectors where no diagonal holds.
template <bool AmongNoise>
#if defined(__wasm__)
inline constexpr bool skips_without_diagonal = true;
#else
inline constexpr bool skips_without_diagonal = AmongNoise;
#endif

// Lane masks of a vote's sign.
vec positive(vec vote) { return greater(vote, splat(0)); }
vec negative(vec vote) { return greater(splat(0), vote); }

// 2xSaI. Each of cells (0,1) and (1,0) copies one of its two core pixels or
// averages them; the edge patterns that keep b1 there where neither diagonal
// holds also keep it where only b1 = c2 does, and those that copy the other
// pixel also copy where only b2 = c1 does.
struct two_x_sai {
    static constexpr sai_footprint reads = two_x_sai_reads;

    template <bool AmongNoise>
    static block decide(const window& w) {
        const diagonals d = diagonals_of(w);
        const vec right_keeps = equal(w.b1, w.c1) & equal(w.b1, w.a2) & and_not(equal(w.b2, w.a1), equal(w.b2, w.a3));
        const vec right_copies = equal(w.b2, w.a1) & equal(w.b2, w.c2) & and_not(equal(w.b1, w.a2), equal(w.b1, w.a0));
        const vec below_keeps = equal(w.b1, w.b2) & equal(w.b1, w.c0) & and_not(equal(w.b0, w.c1), equal(w.c1, w.d0));
        const vec below_copies = equal(w.c1, w.b0) & equal(w.c1, w.c2) & and_not(equal(w.b1, w.c0), equal(w.b1, w.a0));
        const auto copy_or_mix = [](vec keep, vec copy, vec kept, vec copied) {
            return select(keep, kept, select(copy, copied, half_mix_eq(kept, copied)));
        };
        const auto quarter = [&] { return quarter_mix(w.b1, w.b2, w.c1, w.c2); };
        if constexpr (skips_without_diagonal<AmongNoise>)
            if (no_lane(d.falls | d.rises))
                return {w.b1, copy_or_mix(right_keeps, right_copies, w.b1, w.b2),
                        copy_or_mix(below_keeps, below_copies, w.b1, w.c1), quarter()};

        const vec keep_right = and_not(d.rises, right_keeps) | (d.only_falls & equal(w.b1, w.a1) & equal(w.b2, w.c3));
        const vec copy_right = and_not(d.falls, right_copies) | (d.only_rises & equal(w.b2, w.a2) & equal(w.b1, w.c0));
        const vec keep_below = and_not(d.rises, below_keeps) | (d.only_falls & equal(w.b1, w.b0) & equal(w.c1, w.d2));
        const vec copy_below = and_not(d.falls, below_copies) | (d.only_rises & equal(w.c1, w.c0) & equal(w.b1, w.a2));

        // The vote counts for b2 here: the colour with fewer solid pairs
        // takes cell (1,1). A core of one colour keeps b1.
        const vec vote = crossing_vote(w);
        const vec corner_b1 = d.only_falls | (d.both & (equal(w.b1, w.b2) | negative(vote)));
        const vec corner_b2 = d.only_rises | (d.both & positive(vote));
        return {w.b1, copy_or_mix(keep_right, copy_right, w.b1, w.b2), copy_or_mix(keep_below, copy_below, w.b1, w.c1),
                select(corner_b1, w.b1, select(corner_b2, w.b2, quarter()))};
    }
};

// Super 2xSaI. The right column is the diagonal's colour where one holds,
// the vote's winner where both do, and otherwise the 3:1 mix an edge pattern
// asks for or the average; the left column is softened by the average of b1
// and c1 where its edge patterns hold.
struct super_2xsai {
    static constexpr sai_footprint reads = super_2xsai_reads;

    // The edge patterns of one cell of the right column, which exclude each
    // other and hold only where p and q differ: toward_p asks for
    // quarter_mix_3_1(p, q), toward_q for quarter_mix_3_1(q, p); otherwise the
    // cell is half_mix_eq(p, q).
    static vec edge_mix(vec p, vec q, vec toward_p, vec toward_q) {
        // Where neither pattern holds, the 3:1 mix of pq with itself is pq.
        const vec pq = average_down_u8(p, q);
        const vec toward = select(toward_p, p, select(toward_q, q, pq));
        return select(equal(p, q), p, colour_of(three_to_one(toward, pq)));
    }

    // The shape of the filter's edge patterns: two tests that hold and two
    // that fail.
    static vec edge_pattern(vec holds, vec also_holds, vec fails, vec also_fails) {
        return and_not(fails | also_fails, holds & also_holds);
    }

    // Vectors where no diagonal holds are looked for among busy art too,
    // where the test still pays.
    template <bool>
    static block decide(const window& w) {
        const diagonals d = diagonals_of(w);
        // Where neither diagonal holds; on a diagonal, the mixes of the
        // patterns that still hold are never taken.
        const vec upper_toward_b2 =
            edge_pattern(equal(w.b2, w.c2), equal(w.b2, w.a1), equal(w.b1, w.a2), equal(w.b2, w.a0));
        const vec upper_toward_b1 =
            edge_pattern(equal(w.b1, w.c1), equal(w.b1, w.a2), equal(w.a1, w.b2), equal(w.b1, w.a3));
        const vec lower_toward_c2 =
            edge_pattern(equal(w.b2, w.c2), equal(w.c2, w.d1), equal(w.c1, w.d2), equal(w.c2, w.d0));
        const vec lower_toward_c1 =
            edge_pattern(equal(w.b1, w.c1), equal(w.c1, w.d2), equal(w.d1, w.c2), equal(w.c1, w.d3));
        // On a core of one colour (both diagonals) the upper mix is b1.
        const vec upper = edge_mix(w.b2, w.b1, upper_toward_b2, upper_toward_b1);
        const vec lower = edge_mix(w.c2, w.c1, lower_toward_c2, lower_toward_c1);
        // The left column's edge patterns: the first of each needs one
        // diagonal, the second neither.
        const vec soften_below_on_diagonal =
            edge_pattern(equal(w.b1, w.c2), equal(w.b0, w.b1), equal(w.c1, w.b2), equal(w.b1, w.d2));
        const vec soften_below_off_diagonal =
            edge_pattern(equal(w.b1, w.c0), equal(w.b2, w.b1), equal(w.b0, w.c1), equal(w.b1, w.d0));
        const vec soften_pixel_on_diagonal =
            edge_pattern(equal(w.c1, w.b2), equal(w.c0, w.c1), equal(w.b1, w.c2), equal(w.c1, w.a2));
        const vec soften_pixel_off_diagonal =
            edge_pattern(equal(w.b0, w.c1), equal(w.c2, w.c1), equal(w.c0, w.b1), equal(w.c1, w.a0));
        const vec softened = half_mix_eq(w.c1, w.b1);
        const auto block_with = [&](vec soften_pixel, vec upper_right, vec soften_below, vec lower_right) {
            return block{select(soften_pixel, softened, w.b1), upper_right, select(soften_below, softened, w.c1),
                         lower_right};
        };
        // Noise mostly: no diagonal holds in any lane.
        if (no_lane(d.falls | d.rises))
            return block_with(soften_pixel_off_diagonal, upper, soften_below_off_diagonal, lower);

        // The vote's winner is the colour with fewer solid probe pairs; at a
        // tie the column is the upper mix, the average of b1 and b2.
        const vec vote = crossing_vote(w);
        const vec to_c1 = d.only_rises | (d.both & positive(vote)), to_b1 = d.only_falls | (d.both & negative(vote));
        const vec tie = d.both;
        const auto right = [&](vec neither) {
            return select(to_c1, w.c1, select(to_b1, w.b1, select(tie, upper, neither)));
        };
        return block_with(soften_pixel_on_diagonal | soften_pixel_off_diagonal, right(upper),
                          soften_below_on_diagonal | soften_below_off_diagonal, right(lower));
    }
};

// Super Eagle. Where one diagonal holds, its colour fills the two cells on
// it, and each cell off it is the average of its two core pixels across the
// diagonal, or where the outer ring on its side carries the colour too the
// 3:1 mix toward the colour; a pair of equal pixels stays as it is.
struct super_eagle {
    static constexpr sai_footprint reads = super_eagle_reads;

    // The cell off the diagonal over core pixels p and q (b1 and b2 above it,
    // c1 and c2 below): `toward` is the one of them on the diagonal.
    static vec off_diagonal(vec p, vec q, vec toward, vec leans) {
        const vec pq = average_down_u8(p, q);
        return select(equal(p, q), p, colour_of(select(leans, three_to_one(toward, pq), pq)));
    }

    template <bool AmongNoise>
    static block decide(const window& w) {
        const diagonals d = diagonals_of(w);
        // Where neither holds, each cell mixes 3:1 with the average of the
        // diagonal it is not on. Formed last, so that its four cells are not
        // held through the tests.
        const auto neither = [&] {
            const vec rising_mean = average_down_u8(w.c1, w.b2), falling_mean = average_down_u8(w.b1, w.c2);
            const auto toward_mean = [](vec p, vec mean) {
                return colour_of(three_to_one(p, average_down_u8(p, mean)));
            };
            return block{toward_mean(w.b1, rising_mean), toward_mean(w.b2, falling_mean),
                         toward_mean(w.c1, falling_mean), toward_mean(w.c2, rising_mean)};
        };
        if constexpr (skips_without_diagonal<AmongNoise>)
            if (no_lane(d.falls | d.rises)) return neither();

        const vec vote = crossing_vote(w);
        const vec rising_wins = d.both & positive(vote), falling_wins = d.both & negative(vote);
        const vec upper_leans = and_not(d.both, select(d.only_rises, equal(w.c0, w.c1) | equal(w.b2, w.a2),
                                                       equal(w.a1, w.b1) | equal(w.c2, w.c3)));
        const vec lower_leans = and_not(d.both, select(d.only_rises, equal(w.b2, w.b3) | equal(w.c1, w.d1),
                                                       equal(w.c2, w.d2) | equal(w.b0, w.b1)));
        // Where both hold, the upper cell is half_mix_eq(b1, b2), the mix
        // the losing diagonal takes; the lower one, over the same two
        // colours, is the same mix.
        const vec upper = off_diagonal(w.b1, w.b2, select(d.only_rises, w.b2, w.b1), upper_leans);
        const vec lower = off_diagonal(w.c1, w.c2, select(d.only_rises, w.c1, w.c2), lower_leans);

        const vec diagonal = d.falls | d.rises;
        // The cells off the diagonal, and the winner's on a crossing, are the
        // mixes.
        const vec upper_left = d.only_rises | rising_wins, upper_right = d.only_falls | falling_wins;
        const block off = neither();
        return {select(diagonal, select(upper_left, upper, w.b1), off.top_left),
                select(diagonal, select(upper_right, upper, w.c1), off.top_right),
                select(diagonal, select(upper_right, lower, w.c1), off.bottom_left),
                select(diagonal, select(upper_left, lower, w.b1), off.bottom_right)};
    }
};

// One window row of a vector of pixels from the source row at their first
// column; the outer columns are loaded only where the filter reads them.
template <bool Left, bool Right>
void load_row(vec& p0, vec& p1, vec& p2, vec& p3, const pixel* row) {
    if constexpr (Left) p0 = load(row - 1);
    p1 = load(row);
    p2 = load(row + 1);
    if constexpr (Right) p3 = load(row + 2);
}

// Whether the cores of the vector of pixels at column x are all of one colour.
bool flat_at(const pixel* b, const pixel* c, std::ptrdiff_t x) {
    const vec b1 = load(b + x);
    return all_lanes(equal(b1, load(b + x + 1)) & equal(b1, load(c + x)) & equal(b1, load(c + x + 1)));
}

// The blocks of the vector of pixels at column x of a row.
template <class Filter, bool Streaming, bool AmongNoise>
[[gnu::always_inline]] inline void vector_blocks(pixel* top, pixel* bottom, const pixel* a, const pixel* b,
                                                 const pixel* c, const pixel* d, std::ptrdiff_t x) {
    constexpr sai_footprint f = Filter::reads;
    window w{};
    load_row<f.a.left, f.a.right>(w.a0, w.a1, w.a2, w.a3, a + x);
    load_row<f.b.left, f.b.right>(w.b0, w.b1, w.b2, w.b3, b + x);
    load_row<f.c.left, f.c.right>(w.c0, w.c1, w.c2, w.c3, c + x);
    load_row<f.d.left, f.d.right>(w.d0, w.d1, w.d2, w.d3, d + x);
    const block cells = Filter::template decide<AmongNoise>(w);
    store_pairs<Streaming>(top + 2 * x, cells.top_left, cells.top_right);
    store_pairs<Streaming>(bottom + 2 * x, cells.bottom_left, cells.bottom_right);
}

// The vectors of one row between columns `from` and `to`, a whole number of
// vectors apart, in groups whose flat vectors are found first and copied;
// after a group without a flat vector (noise) the next three are decided
// whole without looking, and a group without a flat vector is decided as
// noise. Plain stores ask for their lines ahead; streaming ones need not.
template <class Filter, bool Streaming>
[[gnu::always_inline]] inline void vector_span(pixel* top, pixel* bottom, const pixel* a, const pixel* b,
                                               const pixel* c, const pixel* d, std::ptrdiff_t from,
                                               std::ptrdiff_t to, std::ptrdiff_t width) {
    constexpr int unlooked_after_noise = 3;
    for_each_vector_group<vec::lanes, unlooked_after_noise>(
        from, to,
        [&](std::ptrdiff_t x) {
            if constexpr (!Streaming) simd::prefetch_2x_blocks(top, bottom, x, width);
        },
        [&](std::ptrdiff_t x) { return flat_at(b, c, x); },
        [&](std::ptrdiff_t x, auto among_noise) {
            vector_blocks<Filter, Streaming, among_noise>(top, bottom, a, b, c, d, x);
        },
        [&](std::ptrdiff_t x) {
            const vec p = load(b + x);
            store_pairs<Streaming>(top + 2 * x, p, p);
            store_pairs<Streaming>(bottom + 2 * x, p, p);
        });
}

// A row of blocks, the pixels that do not fill a vector, or come before the
// first column streaming stores may write, by the plain row. The row
// addresses are copied first: a vector store may alias anything, so
// addresses read through `out` and `in` would be read again after every
// store.
template <class Filter, bool Streaming>
void sai_row_storing(row_worker plain_row, pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    pixel* const top = out[0];
    pixel* const bottom = out[1];
    const pixel *const a = in[1], *const b = in[2], *const c = in[3], *const d = in[4];
    const auto plain = [&](std::ptrdiff_t from, std::ptrdiff_t to) { finish_row(plain_row, 2, out, in, from, to); };
    const auto span = [&](auto streaming, std::ptrdiff_t from, std::ptrdiff_t to) {
        vector_span<Filter, streaming>(top, bottom, a, b, c, d, from, to, width);
    };
    plain(for_each_vector_span<Streaming, 2, vec::lanes>(out, 0, width, plain, span), width);
}

template <bool Streaming>
void two_x_sai_row_storing(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    sai_row_storing<two_x_sai, Streaming>(two_x_sai_row_plain, out, in, width);
}

template <bool Streaming>
void super_2xsai_row_storing(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    sai_row_storing<super_2xsai, Streaming>(super_2xsai_row_plain, out, in, width);
}

template <bool Streaming>
void super_eagle_row_storing(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    sai_row_storing<super_eagle, Streaming>(super_eagle_row_plain, out, in, width);
}

}  // namespace

MERVALO_STORING_ROWS(two_x_sai, two_x_sai_row_storing)
MERVALO_STORING_ROWS(super_2xsai, super_2xsai_row_storing)
MERVALO_STORING_ROWS(super_eagle, super_eagle_row_storing)

MERVALO_VECTOR_END
