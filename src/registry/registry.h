// The filter registry: the one description of every filter, by id. The
// exports answer from it, the facts mervalo.h gives hosts are checked against
// it here, and the tests and the fuzzer take their figures from it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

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

inline constexpr auto filter_table = std::to_array<filter_entry>({
    // name         scale  render               margin: l  r  a  b  shape                        minimum  alpha by block
    {"None",          1,   nullptr,             {0, 0, 0, 0, 0},                              {0, 0},  false},
    {"EPX",           2,   render_epx,          {1, 1, 1, 1, MERVALO_MARGIN_CROSS},           {0, 0},  false},
    {"EPX Plus",      2,   render_epx_plus,     {2, 2, 2, 2, MERVALO_MARGIN_CROSS},           {0, 0},  false},
    {"Scale2x",       2,   render_scale2x,      {0, 0, 0, 0, 0},                              {2, 2},  false},
    {"Scale3x",       3,   render_scale3x,      {0, 0, 0, 0, 0},                              {2, 2},  false},
    {"2xSaI",         2,   render_2xsai,        {1, 2, 1, 2, MERVALO_MARGIN_NO_BOTTOM_RIGHT}, {0, 0},  false},
    {"Super 2xSaI",   2,   render_super_2xsai,  {1, 2, 1, 2, 0},                              {0, 0},  false},
    {"Super Eagle",   2,   render_super_eagle,  {1, 2, 1, 2, MERVALO_MARGIN_NO_CORNERS},      {0, 0},  false},
    {"HQ2x",          2,   render_hq2x,         {0, 0, 0, 0, 0},                              {0, 2},  false},
    {"HQ2xS",         2,   render_hq2xs,        {1, 1, 0, 0, 0},                              {0, 2},  false},
    {"HQ3x",          3,   render_hq3x,         {0, 0, 0, 0, 0},                              {0, 0},  false},
    {"HQ3xS",         3,   render_hq3xs,        {0, 0, 0, 0, 0},                              {0, 0},  false},
    {"LQ2x",          2,   render_lq2x,         {0, 0, 0, 0, 0},                              {0, 0},  false},
    {"Phosphor3x",    3,   render_phosphor3x,   {0, 0, 0, 0, 0},                              {0, 0},  true},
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

// The figures of an entry and of the header's facts of its id, side by side.
constexpr auto figures(const filter_entry& entry) {
    const margin_read& m = entry.margin;
    return std::tuple{std::string_view(entry.name), std::uint32_t(entry.scale), m.left, m.right, m.above, m.below,
                      m.shape, entry.minimum.width, entry.minimum.height, entry.alpha_by_block};
}
constexpr auto figures(const mervalo_facts& facts) {
    return std::tuple{facts.name != nullptr ? std::string_view(facts.name) : std::string_view(), facts.scale,
                      facts.margin_left, facts.margin_right, facts.margin_above, facts.margin_below,
                      facts.margin_shape, facts.min_width, facts.min_height, facts.alpha_by_block};
}

constexpr bool header_facts_match_table() {
    for (std::uint32_t id = 0; id < filter_table.size(); ++id)
        if (figures(mervalo_facts_of(id)) != figures(filter_table[id])) return false;
    return true;
}
static_assert(header_facts_match_table(), "the header's filter facts and the registry disagree");

}  // namespace mervalo
