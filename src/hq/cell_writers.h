// The block writers of a rule table over a window: for each pattern one
// function with the blends (and the tests) of all of the block's cells built
// in. Included, with no namespace of its own, once in mervalo::hq for the
// plain windows and once inside every vector region, so that the writers over
// a target's vectors are compiled for that target. It includes nothing: the
// includer has <array>, <cstddef>, <utility> and hq/rules.h.

template <auto Rule, class Window>
[[gnu::always_inline]] inline auto blended(const Window& w) {
    return w.template blend<weights_of(Rule.kind)>(w[Rule.a], w[Rule.b], w[Rule.c]);
}

// Both candidates of a tested rule are computed and one is chosen: on noisy
// images the answer of a test is a coin toss, and a select costs less than a
// mispredicted branch.
template <auto Rule, class Window>
[[gnu::always_inline]] inline auto cell_value(const Window& w) {
    if constexpr (Rule.tested())
        return w.template choose<Rule.first, Rule.second>(blended<Rule.different>(w), blended<Rule.similar>(w));
    else
        return blended<Rule.similar>(w);
}

template <class Window>
using block_writer = void (*)(const Window&, pixel* const out[3], std::ptrdiff_t x);

// All cells are computed before the first store, so that the stores cannot
// make the compiler read the neighbourhood again.
template <const auto& Rules, class Window, std::size_t Pattern>
void write_block(const Window& w, pixel* const out[3], std::ptrdiff_t x) {
    [&]<std::size_t... Cell>(std::index_sequence<Cell...>) {
        const decltype(w[C]) cells[] = {cell_value<Rules[Pattern][Cell]>(w)...};
        w.store(out, x, cells);
    }(std::make_index_sequence<Rules[Pattern].size()>{});
}

// The block writer of every pattern, indexed by the pattern.
template <const auto& Rules, class Window>
inline constexpr std::array<block_writer<Window>, 256> block_writers =
    []<std::size_t... Pattern>(std::index_sequence<Pattern...>) {
        return std::array<block_writer<Window>, 256>{&write_block<Rules, Window, Pattern>...};
    }(std::make_index_sequence<256>{});
