// The vector rows of 2xSaI, Super 2xSaI and Super Eagle, written once over
// `vec` and compiled for every instruction set. The windows of a vector of
// neighbouring pixels are held as sixteen vectors, one per position, each
// loaded from the source row at that position's column offset; a filter's
// `decide` turns them into blocks by lane masks, branching only to skip work
// that no lane needs.
// Pixels whose cores are all of one colour become copies of it in every
// filter of the family, so vectors of them skip the rules. The pixels that do
// not fill a vector go through the plain row, so the vector loads reach
// exactly the columns the plain one reads.
#include "sai/sai_rows.h"
#include "simd/vector.h"

MERVALO_VECTOR_BEGIN
namespace {

using window = window_of<vec>;
using block = block_of<vec>;

// The averages of averages.h, lane by lane.
vec half_mix(vec a, vec b) {
    const vec halves = splat(0x7F7F7Fu);
    return (shift_right<1>(a) & halves) + (shift_right<1>(b) & halves) + (a & b & splat(0x010101u));
}

vec half_mix_eq(vec a, vec b) { return select(equal(a, b), a, half_mix(a, b)); }

vec quarter_mix(vec a, vec b, vec c, vec d) {
    const vec quarters = splat(0x3F3F3Fu), low = splat(0x030303u);
    const vec sum = ((shift_right<2>(a) & quarters) + (shift_right<2>(b) & quarters)) +
                    ((shift_right<2>(c) & quarters) + (shift_right<2>(d) & quarters));
    const vec remainders = ((a & low) + (b & low)) + ((c & low) + (d & low));
    return sum + (shift_right<2>(remainders) & low);
}

vec quarter_mix_3_1(vec a, vec b) {
    const vec quarters = splat(0x3F3F3Fu), low = splat(0x030303u);
    const vec qa = shift_right<2>(a) & quarters, ra = a & low;
    const vec sum = (qa + (qa + qa)) + (shift_right<2>(b) & quarters);
    const vec remainders = (ra + (ra + ra)) + (b & low);
    return sum + (shift_right<2>(remainders) & low);
}

// diagonal_vote of window.h in each lane: a solid X pair is a mask of -1.
// Inline because it has several callers: out of line, it would take the
// window's address, and the window would be zeroed and stored to memory on
// every vector instead of staying in registers.
inline vec diagonal_vote(const window& w, vec X, vec Y) {
    vec vote = splat(0);
    const auto pair = [&](vec p, vec q) {
        const vec solid_x = equal(p, X) & equal(q, X);
        const vec solid_y = and_not(solid_x, equal(p, Y) & equal(q, Y));
        vote = (vote + solid_x) - solid_y;
    };
    pair(w.b0, w.a1);
    pair(w.b3, w.a2);
    pair(w.c0, w.d1);
    pair(w.c3, w.d2);
    return vote;
}

// The lanes whose core crosses two colours: both diagonals hold and b1 != b2.
// Where every lane does (dithers, checkerboards), a filter's `crossed`
// decides the blocks by the vote alone.
vec crosses(const window& w, vec both) { return and_not(equal(w.b1, w.b2), both); }

// The vote in the lanes that cross, 0 in all lanes when none does: on a
// uniform core no filter's cells depend on it.
vec crossing_vote(const window& w, vec X, vec Y, vec crossing) {
    if (no_lane(crossing)) return splat(0);
    return diagonal_vote(w, X, Y);
}

// Lane masks of a vote's sign.
vec positive(vec vote) { return greater(vote, splat(0)); }
vec negative(vec vote) { return greater(splat(0), vote); }

// mix() where the mask holds and `otherwise` elsewhere; mix() is formed only
// when some lane needs it, as the rules that call for it are rare.
template <class Mix>
vec select_formed(vec mask, Mix mix, vec otherwise) {
    return no_lane(mask) ? otherwise : select(mask, mix(), otherwise);
}

// 2xSaI. Each of cells (0,1) and (1,0) copies one of its two core pixels or
// averages them; the edge patterns that copy where neither diagonal holds
// also copy where only one does.
struct two_x_sai {
    static constexpr sai_footprint reads = two_x_sai_reads;

    // quarter_mix(b1, b2, b2, b1) is half_mix(b1, b2).
    static block crossed(const window& w) {
        const vec vote = diagonal_vote(w, w.b1, w.b2), mixed = half_mix(w.b1, w.b2);
        return {w.b1, mixed, mixed, select(positive(vote), w.b1, select(negative(vote), w.b2, mixed))};
    }

    // The edge patterns that keep b1 in cell (0,1) or (1,0) or copy the
    // other core pixel there where neither diagonal holds.
    struct copies {
        vec right_keeps, right_copies, below_keeps, below_copies;
    };

    static copies copies_without_diagonal(const window& w) {
        return {equal(w.b1, w.c1) & equal(w.b1, w.a2) & and_not(equal(w.b2, w.a1), equal(w.b2, w.a3)),
                equal(w.b2, w.a1) & equal(w.b2, w.c2) & and_not(equal(w.b1, w.a2), equal(w.b1, w.a0)),
                equal(w.b1, w.b2) & equal(w.b1, w.c0) & and_not(equal(w.b0, w.c1), equal(w.c1, w.d0)),
                equal(w.c1, w.b0) & equal(w.c1, w.c2) & and_not(equal(w.b1, w.c0), equal(w.b1, w.a0))};
    }

    // kept where `keep` holds, copied where `copy` does, otherwise their average.
    static vec copy_or_mix(vec keep, vec copy, vec kept, vec copied) {
        return select(keep, kept, select(copy, copied, half_mix_eq(kept, copied)));
    }

    static block decide(const window& w) {
        const vec falls = equal(w.b1, w.c2), rises = equal(w.b2, w.c1);
        const vec quarter = quarter_mix(w.b1, w.b2, w.c1, w.c2);
        // Noise mostly: no diagonal holds in any lane.
        if (no_lane(falls | rises)) {
            const copies c = copies_without_diagonal(w);
            return {w.b1, copy_or_mix(c.right_keeps, c.right_copies, w.b1, w.b2),
                    copy_or_mix(c.below_keeps, c.below_copies, w.b1, w.c1), quarter};
        }

        const vec only_falls = and_not(rises, falls), only_rises = and_not(falls, rises), both = falls & rises;
        const vec crossing = crosses(w, both);
        if (all_lanes(crossing)) return crossed(w);
        const copies c = copies_without_diagonal(w);
        const vec keep_right = and_not(rises, c.right_keeps) | (only_falls & equal(w.b1, w.a1) & equal(w.b2, w.c3));
        const vec copy_right = and_not(falls, c.right_copies) | (only_rises & equal(w.b2, w.a2) & equal(w.b1, w.c0));
        const vec keep_below = and_not(rises, c.below_keeps) | (only_falls & equal(w.b1, w.b0) & equal(w.c1, w.d2));
        const vec copy_below = and_not(falls, c.below_copies) | (only_rises & equal(w.c1, w.c0) & equal(w.b1, w.a2));

        // A uniform core votes at most 0 and keeps b1 in every cell.
        const vec vote = crossing_vote(w, w.b1, w.b2, crossing);
        const vec corner_b1 = only_falls | (both & (equal(w.b1, w.b2) | positive(vote)));
        const vec corner_b2 = only_rises | (both & negative(vote));
        return {w.b1, copy_or_mix(keep_right, copy_right, w.b1, w.b2), copy_or_mix(keep_below, copy_below, w.b1, w.c1),
                select(corner_b1, w.b1, select(corner_b2, w.b2, quarter))};
    }
};

// Super 2xSaI. The right column picks among the diagonals' colours, the
// vote's winner and the edge patterns' mixes; the 3:1 mixes and the softened
// left column are formed only where a lane takes them.
struct super_2xsai {
    static constexpr sai_footprint reads = super_2xsai_reads;

    static vec winner(vec vote, const window& w, vec mixed) {
        return select(positive(vote), w.b2, select(negative(vote), w.b1, mixed));
    }

    static block crossed(const window& w) {
        const vec right = winner(diagonal_vote(w, w.b2, w.b1), w, half_mix(w.b1, w.b2));
        return {w.b1, right, w.c1, right};
    }

    // The block with cells (0,1) and (1,1) as where neither diagonal holds:
    // the edge patterns' mixes, formed only where a lane takes them.
    static block edge_mixes(const window& w, vec mixed) {
        // The two edge patterns of each cell exclude each other.
        const vec upper_toward_b2 =
            and_not(equal(w.b1, w.a2) | equal(w.b2, w.a0), equal(w.b2, w.c2) & equal(w.b2, w.a1));
        const vec upper_toward_b1 =
            and_not(equal(w.a1, w.b2) | equal(w.b1, w.a3), equal(w.b1, w.c1) & equal(w.b1, w.a2));
        const vec lower_toward_c2 =
            and_not(equal(w.c1, w.d2) | equal(w.c2, w.d0), equal(w.b2, w.c2) & equal(w.c2, w.d1));
        const vec lower_toward_c1 =
            and_not(equal(w.d1, w.c2) | equal(w.c1, w.d3), equal(w.b1, w.c1) & equal(w.c1, w.d2));
        return {w.b1,
                select_formed(upper_toward_b2, [&] { return quarter_mix_3_1(w.b2, w.b1); },
                              select_formed(upper_toward_b1, [&] { return quarter_mix_3_1(w.b1, w.b2); }, mixed)),
                w.c1,
                select_formed(lower_toward_c2, [&] { return quarter_mix_3_1(w.c2, w.c1); },
                              select_formed(lower_toward_c1, [&] { return quarter_mix_3_1(w.c1, w.c2); },
                                            half_mix_eq(w.c1, w.c2)))};
    }

    // `cells` with the left column softened where its edge patterns hold.
    static block softened(const window& w, block cells) {
        const vec soften_below =
            and_not(equal(w.c1, w.b2) | equal(w.b1, w.d2), equal(w.b1, w.c2) & equal(w.b0, w.b1)) |
            and_not(equal(w.b0, w.c1) | equal(w.b1, w.d0), equal(w.b1, w.c0) & equal(w.b2, w.b1));
        const vec soften_pixel =
            and_not(equal(w.b1, w.c2) | equal(w.c1, w.a2), equal(w.c1, w.b2) & equal(w.c0, w.c1)) |
            and_not(equal(w.c0, w.b1) | equal(w.c1, w.a0), equal(w.b0, w.c1) & equal(w.c2, w.c1));
        if (no_lane(soften_pixel | soften_below)) return cells;
        const vec mix = half_mix_eq(w.c1, w.b1);
        return {select(soften_pixel, mix, cells.top_left), cells.top_right, select(soften_below, mix, cells.bottom_left),
                cells.bottom_right};
    }

    static block decide(const window& w) {
        const vec falls = equal(w.b1, w.c2), rises = equal(w.b2, w.c1);
        const vec mixed = half_mix_eq(w.b1, w.b2);
        // Noise mostly: no diagonal holds in any lane.
        if (no_lane(falls | rises)) return softened(w, edge_mixes(w, mixed));

        const vec only_falls = and_not(rises, falls), only_rises = and_not(falls, rises), both = falls & rises;
        const vec crossing = crosses(w, both);
        if (all_lanes(crossing)) return crossed(w);
        const vec voted = winner(crossing_vote(w, w.b2, w.b1, crossing), w, mixed);
        const auto right = [&](vec neither) {
            return select(only_rises, w.c1, select(only_falls, w.b1, select(both, voted, neither)));
        };
        const block mixes = edge_mixes(w, mixed);
        return softened(w, {w.b1, right(mixes.top_right), w.c1, right(mixes.bottom_right)});
    }
};

// Super Eagle. Where one diagonal holds, its colour is c1 (rising) or b1
// (falling), and the two cells off it mix toward that colour from
// half_mix_eq(b1, b2) and half_mix_eq(c1, c2): on the diagonal b2 = c1 or
// b1 = c2, these are the averages of the plain rules.
struct super_eagle {
    static constexpr sai_footprint reads = super_eagle_reads;

    static block crossed(const window& w) {
        const vec vote = diagonal_vote(w, w.b2, w.b1), mixed = half_mix(w.b1, w.b2);
        const vec falling = select(positive(vote), mixed, w.b1), rising = select(negative(vote), mixed, w.c1);
        return {falling, rising, rising, falling};
    }

    static block decide(const window& w) {
        const vec falls = equal(w.b1, w.c2), rises = equal(w.b2, w.c1);
        const vec rising_mean = half_mix(w.c1, w.b2), falling_mean = half_mix(w.b1, w.c2);
        const block neither{quarter_mix_3_1(w.b1, rising_mean), quarter_mix_3_1(w.b2, falling_mean),
                            quarter_mix_3_1(w.c1, falling_mean), quarter_mix_3_1(w.c2, rising_mean)};
        // Noise mostly: no diagonal holds in any lane.
        if (no_lane(falls | rises)) return neither;

        const vec only_falls = and_not(rises, falls), only_rises = and_not(falls, rises), both = falls & rises;
        const vec crossing = crosses(w, both);
        if (all_lanes(crossing)) return crossed(w);
        const vec upper_mix = half_mix_eq(w.b1, w.b2), lower_mix = half_mix_eq(w.c1, w.c2);
        const vec colour = select(only_rises, w.c1, w.b1);
        // The cell off the diagonal above it ((0,0) rising, (0,1) falling) and the one below it.
        const vec upper_leans = select(only_rises, equal(w.c0, w.c1) | equal(w.b2, w.a2),
                                       equal(w.a1, w.b1) | equal(w.c2, w.c3));
        const vec lower_leans = select(only_rises, equal(w.b2, w.b3) | equal(w.c1, w.d1),
                                       equal(w.c2, w.d2) | equal(w.b0, w.b1));
        const vec upper_off = select(upper_leans, half_mix_eq(colour, upper_mix), upper_mix);
        const vec lower_off = select(lower_leans, half_mix_eq(colour, lower_mix), lower_mix);

        const vec vote = crossing_vote(w, w.b2, w.b1, crossing);
        const vec rising_wins = both & positive(vote), falling_wins = both & negative(vote);

        // The cells on the falling diagonal, (0,0) and (1,1), and those on the rising one.
        const auto falling_cell = [&](vec off, vec otherwise) {
            return select(only_rises, off,
                          select(only_falls | both, select(rising_wins, upper_mix, w.b1), otherwise));
        };
        const auto rising_cell = [&](vec off, vec otherwise) {
            return select(only_falls, off,
                          select(only_rises | both, select(falling_wins, upper_mix, w.c1), otherwise));
        };
        return {falling_cell(upper_off, neither.top_left), rising_cell(upper_off, neither.top_right),
                rising_cell(lower_off, neither.bottom_left), falling_cell(lower_off, neither.bottom_right)};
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

// The blocks of a row a vector at a time while a whole vector remains;
// returns the first column left to the plain row. The row addresses are
// copied first: a vector store may alias anything, so addresses read through
// `out` and `in` would be read again after every store.
template <class Filter>
std::ptrdiff_t vector_blocks(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    constexpr sai_footprint f = Filter::reads;
    pixel* const top = out[0];
    pixel* const bottom = out[1];
    const pixel *const a = in[1], *const b = in[2], *const c = in[3], *const d = in[4];
    std::ptrdiff_t x = 0;
    for (; x + vec::lanes <= width; x += vec::lanes) {
        window w{};
        w.b1 = load(b + x), w.b2 = load(b + x + 1);
        w.c1 = load(c + x), w.c2 = load(c + x + 1);
        if (all_lanes(equal(w.b1, w.b2) & equal(w.b1, w.c1) & equal(w.b1, w.c2))) {
            store_pairs(top + 2 * x, w.b1, w.b1);
            store_pairs(bottom + 2 * x, w.b1, w.b1);
            continue;
        }
        load_row<f.a.left, f.a.right>(w.a0, w.a1, w.a2, w.a3, a + x);
        load_row<f.b.left, f.b.right>(w.b0, w.b1, w.b2, w.b3, b + x);
        load_row<f.c.left, f.c.right>(w.c0, w.c1, w.c2, w.c3, c + x);
        load_row<f.d.left, f.d.right>(w.d0, w.d1, w.d2, w.d3, d + x);
        const block cells = Filter::decide(w);
        store_pairs(top + 2 * x, cells.top_left, cells.top_right);
        store_pairs(bottom + 2 * x, cells.bottom_left, cells.bottom_right);
    }
    return x;
}

}  // namespace

void two_x_sai_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    finish_row(two_x_sai_row_plain, 2, out, in, vector_blocks<two_x_sai>(out, in, width), width);
}

void super_2xsai_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    finish_row(super_2xsai_row_plain, 2, out, in, vector_blocks<super_2xsai>(out, in, width), width);
}

void super_eagle_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {
    finish_row(super_eagle_row_plain, 2, out, in, vector_blocks<super_eagle>(out, in, width), width);
}

MERVALO_VECTOR_END
