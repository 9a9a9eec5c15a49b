// The filter registry: id -> display name, scale factor and frame function.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "registry/filters.h"

namespace mervalo {

struct filter_entry {
    const char* name;
    std::int32_t scale;
    render_fn render;  // null for "None"
};

inline constexpr std::array<filter_entry, 14> filter_table{{
    {"None", 1, nullptr},
    {"EPX", 2, render_epx},
    {"EPX Plus", 2, render_epx_plus},
    {"Scale2x", 2, render_scale2x},
    {"Scale3x", 3, render_scale3x},
    {"2xSaI", 2, render_2xsai},
    {"Super 2xSaI", 2, render_super_2xsai},
    {"Super Eagle", 2, render_super_eagle},
    {"HQ2x", 2, render_hq2x},
    {"HQ2xS", 2, render_hq2xs},
    {"HQ3x", 3, render_hq3x},
    {"HQ3xS", 3, render_hq3xs},
    {"LQ2x", 2, render_lq2x},
    {"Phosphor3x", 3, render_phosphor3x},
}};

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
