// Blocks blended by the weights of their patterns, with no dispatch on the
// pattern: on busy content the pattern changes from pixel to pixel, and 256
// block writers do not stay in the instruction cache. A cell that copies C,
// or a blend that takes its shortcut, hands back a whole word, bits 24-31
// included.
//
// Vector code: included inside a vector region, after the plain headers and
// lane_blends.h.
#pragma once

namespace hq {

using namespace ::mervalo::hq;

// ---- The 2 x 2 block: one pixel per group of four lanes, its four cells ----

// The slots of the four cells: C C C C, NW NE SW SE, N E W S, W N S E.
struct slot_quads {
    quads of[slots];
};

// The slots of the pixels the row pointers point at, one per group; reads
// columns -1 to quad_groups + 1.
inline slot_quads slots_2x(const pixel* above, const pixel* current, const pixel* below) {
    // (NW, N, NE, -), (W, C, E, -), (SW, S, SE, -)
    const auto at = [](const pixel* row) { return load_quads([row](std::ptrdiff_t g) { return row - 1 + g; }); };
    const quads a = at(above), c = at(current), b = at(below);
    const quads w_e_n_n = pick32<0, 2, 1, 1>(c, a);
    const quads s_s_w_e = pick32<1, 1, 0, 2>(b, c);
    return {{shuffle32<1, 1, 1, 1>(c), pick32<0, 2, 0, 2>(a, b), pick32<2, 1, 2, 0>(w_e_n_n, s_s_w_e),
             pick32<0, 2, 0, 3>(w_e_n_n, s_s_w_e)}};
}

// Each possible answer to the corner-pair tests in four lanes.
inline constexpr auto pairs_in_lanes = [] {
    std::array<std::array<std::uint32_t, 4>, 16> lanes{};
    for (std::uint32_t p = 0; p < 16; ++p) lanes[p] = {p, p, p, p};
    return lanes;
}();

// The blocks of the quad_groups pixels the row pointers point at, whose
// patterns and answers to the corner-pair tests start at `pattern` and
// `pairs`; their top rows from `top`, their bottom rows from `bottom`.
template <const auto& Rules>
inline void write_weighted_2x(const pixel* above, const pixel* current, const pixel* below,
                              const std::uint8_t* pattern, const std::uint8_t* pairs, pixel* top, pixel* bottom) {
    static_assert(weights_cover(Rules, turns_2x));
    constexpr bool tested = has_tests(Rules);
    const auto table = [&](std::ptrdiff_t g) -> const block_weights& { return weights_2x_of<Rules>[pattern[g]]; };
    const slot_quads slot = slots_2x(above, current, below);
    // All ones in the lanes whose cell takes the weights of `similar`.
    quads similar = splat_quads(~0u);
    if constexpr (tested) {
        const quads tested_bits = load_quads([&](std::ptrdiff_t g) { return table(g).tested; });
        const quads answers = load_quads([&](std::ptrdiff_t g) { return pairs_in_lanes[pairs[g]].data(); });
        similar = equal(tested_bits & answers, splat_quads(0));
    }
    const auto chosen = [&](auto in_similar, auto in_different) {
        const quads of_similar = load_quads([&](std::ptrdiff_t g) { return in_similar(table(g)); });
        if constexpr (!tested) return of_similar;
        else return select(similar, of_similar, load_quads([&](std::ptrdiff_t g) { return in_different(table(g)); }));
    };
    lane_sums<quads> sums;
    for (unsigned s = 0; s < slots; ++s)
        sums.add(channels(slot.of[s]), chosen([s](const block_weights& w) { return w.similar.slot[s].lanes; },
                                              [s](const block_weights& w) { return w.different.slot[s].lanes; }));
    quads cells = sums.template divided<4>();
    if constexpr (has_copies(Rules))
        cells = cells | (slot.of[slot_centre] & chosen([](const block_weights& w) { return w.similar.copied_bits; },
                                                       [](const block_weights& w) { return w.different.copied_bits; }));
    store_halves(top, bottom, cells);
}

// ---- The 3 x 3 block: one pixel per lane, one cell of each ----

// Outer cell K of the blocks of a vector of pixels, from the lanes' weight
// words of that cell.
template <std::size_t K>
inline vec weighted_cell_3x(vec words, const vec (&v)[9], const channel_lanes<vec> (&lanes)[9]) {
    constexpr std::array<neighbour, slots> at = slot_neighbours(turns_3x[outer_cells[K]]);
    const vec byte = splat(0xFFu);
    const vec use_horizontal = equal(words & byte, splat(0));
    const vec first = select(use_horizontal, v[at[slot_horizontal]], v[at[slot_centre]]);
    lane_sums<vec> sums;
    vec mismatch = splat(0);
    [&]<int... S>(std::integer_sequence<int, S...>) {
        const auto add = [&]<int Slot>() {
            // Slot 0 needs no shift, and 32-bit NEON takes no shift by 0.
            const vec byte_of_slot = [&] {
                if constexpr (Slot == 0) return words;
                else return shift_right<8 * Slot>(words);
            }();
            const vec weight = byte_of_slot & byte;
            sums.add(lanes[at[Slot]], weight | shift_left<16>(weight));
            mismatch = mismatch | and_not(equal(v[at[Slot]], first), weight);
        };
        (add.template operator()<S>(), ...);
    }(std::make_integer_sequence<int, slots>{});
    return select(equal(mismatch, splat(0)), first, sums.template divided<4>());
}

// words[k] holds outer cell k's word of every lane's pattern, from the eight
// words at row_of(pattern): the rows of four lanes at a time transposed
// within each group of four.
template <class Group = quads, class Rows>
    requires std::is_same_v<Group, vec>
inline void weight_words(Rows row_of, const std::uint32_t* patterns, vec (&words)[8]) {
    for (std::size_t half = 0; half < 2; ++half) {
        Group rows[4];
        for (std::size_t j = 0; j < 4; ++j)
            rows[j] = load_quads([&](std::ptrdiff_t g) { return row_of(patterns[4 * g + j]) + 4 * half; });
        transpose32(rows);
        for (std::size_t k = 0; k < 4; ++k) words[4 * half + k] = rows[k];
    }
}
// One lane: the words of its pattern.
template <class Group = quads, class Rows>
    requires(!std::is_same_v<Group, vec>)
inline void weight_words(Rows row_of, const std::uint32_t* patterns, vec (&words)[8]) {
    for (std::size_t k = 0; k < 8; ++k) words[k] = splat(row_of(patterns[0])[k]);
}

// The blocks of the pixels at columns x to x + lanes - 1, whose nine
// positions are v, by the weights of their patterns. Inlined, so that v
// stays in registers.
template <const auto& Rules>
[[gnu::always_inline]] inline void write_weighted_3x(const vec (&v)[9], const std::uint32_t* patterns, pixel* const out[3],
                              std::ptrdiff_t x) {
    static_assert(weights_3x_cover(Rules));
    vec words[8];
    weight_words([](std::uint32_t p) { return weights_3x_of<Rules>[p].data(); }, patterns, words);
    channel_lanes<vec> lanes[9];
    for (unsigned n = NW; n <= C; ++n) lanes[n] = channels(v[n]);
    pixel *const top = out[0] + 3 * x, *const middle = out[1] + 3 * x, *const bottom = out[2] + 3 * x;
    store_triples(top, weighted_cell_3x<0>(words[0], v, lanes), weighted_cell_3x<1>(words[1], v, lanes),
                  weighted_cell_3x<2>(words[2], v, lanes));
    store_triples(middle, weighted_cell_3x<3>(words[3], v, lanes), v[C], weighted_cell_3x<4>(words[4], v, lanes));
    store_triples(bottom, weighted_cell_3x<5>(words[5], v, lanes), weighted_cell_3x<6>(words[6], v, lanes),
                  weighted_cell_3x<7>(words[7], v, lanes));
}

}  // namespace hq
