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

#define MERVALO_REGISTRY_ENTRY(name, display, workers, widest) entry(filter_id::name, render_##name),
inline constexpr auto filter_table = std::to_array<filter_entry>({
    entry(filter_id::none, nullptr),
    MERVALO_FILTERS(MERVALO_REGISTRY_ENTRY)
});
#undef MERVALO_REGISTRY_ENTRY

// The list agrees with the header: a filter for every id it counts, each
// under the name its facts give.
static_assert(filter_table.size() == MERVALO_FILTER_COUNT, "one list entry per filter id of the header");
#define MERVALO_LIST_NAME(name, display, workers, widest) display,
inline constexpr auto list_names = std::to_array<std::string_view>({MERVALO_FILTERS(MERVALO_LIST_NAME)});
#undef MERVALO_LIST_NAME
constexpr bool list_names_are_the_headers() {
    for (std::size_t k = 0; k < list_names.size(); ++k)
        if (list_names[k] != mervalo_facts_of(std::uint32_t(k + 1)).name) return false;
    return true;
}
static_assert(list_names_are_the_headers(), "the list names a filter otherwise than the header's facts");

// The names of ids 1 and up joined by ';', as mervalo_supported gives them.
inline constexpr auto supported_filters = [] {
    constexpr std::size_t length = [] {
        std::size_t total = 0;
        for (const std::string_view name : list_names) total += name.size() + 1;
        return total;  // the separators and the terminating zero
    }();
    std::array<char, length> text{};
    std::size_t at = 0;
    for (const std::string_view name : list_names) {
        if (at > 0) text[at++] = ';';
        for (const char c : name) text[at++] = c;
    }
    return text;
}();

}  // namespace mervalo
