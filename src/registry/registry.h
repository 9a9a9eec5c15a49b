// The filter registry: every filter by id, its facts and its frame function.
// The exports answer from it, and the tests, the fuzzer and the benchmark
// take their figures from it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "mervalo.h"
#include "registry/filters.h"

namespace mervalo {

// The source pixels a filter reads around the image: columns left and right,
// rows above and below, and which positions of that rectangle (the
// MERVALO_MARGIN_* bits of mervalo.h).
struct margin_read {
    std::uint32_t left, right, above, below;
    std::uint32_t shape;
};

// The smallest source a filter takes; 0: any.
struct source_size {
    std::uint32_t width, height;
};

struct filter_entry {
    const char* name;
    std::int32_t scale;
    render_fn render;  // null for "None"
    margin_read margin;
    source_size minimum;
    bool alpha_by_block;  // paints a pattern into every block: see mervalo.h
};

// An entry of the registry: the filter's facts, stated once in mervalo.h for
// hosts and the library alike, and its frame function.
constexpr filter_entry entry(std::uint32_t id, render_fn render) {
    const mervalo_facts f = mervalo_facts_of(id);
    return {f.name,
            std::int32_t(f.scale),
            render,
            {f.margin_left, f.margin_right, f.margin_above, f.margin_below, f.margin_shape},
            {f.min_width, f.min_height},
            f.alpha_by_block};
}

inline constexpr auto filter_table = std::to_array<filter_entry>({
    entry(0, nullptr),
    entry(1, render_epx),
    entry(2, render_epx_plus),
    entry(3, render_scale2x),
    entry(4, render_scale3x),
    entry(5, render_2xsai),
    entry(6, render_super_2xsai),
    entry(7, render_super_eagle),
    entry(8, render_hq2x),
    entry(9, render_hq2xs),
    entry(10, render_hq3x),
    entry(11, render_hq3xs),
    entry(12, render_lq2x),
    entry(13, render_phosphor3x),
});
static_assert(filter_table.size() == MERVALO_FILTER_COUNT, "one registry entry per filter id");

inline constexpr char supported_filters[] =
    "EPX;EPX Plus;Scale2x;Scale3x;2xSaI;Super 2xSaI;Super Eagle;HQ2x;HQ2xS;HQ3x;HQ3xS;LQ2x;Phosphor3x";

// True when the supported-filters text is exactly the names of ids 1 to 13
// joined by ';'.
constexpr bool supported_matches_table() {
    std::string_view rest = supported_filters;
    for (std::size_t id = 1; id < filter_table.size(); ++id) {
        const std::string_view name = filter_table[id].name;
        if (rest.substr(0, name.size()) != name) return false;
        rest.remove_prefix(name.size());
        if (id + 1 < filter_table.size()) {
            if (rest.empty() || rest.front() != ';') return false;
            rest.remove_prefix(1);
        }
    }
    return rest.empty();
}
static_assert(supported_matches_table(), "supported-filters text and registry names disagree");

}  // namespace mervalo
