/*
 * Builds the tool's list of filters from a plug-in's raw exports, then answers lookups in that
 * list and passes render calls on. Building joins what the plug-in reports (name, scale) with the
 * facts in mervalo.h, falling back to cautious assumed facts where id and name do not both match.
 * Lookups work on the finished list and never call the plug-in. Rendering checks neither id nor
 * buffers, so the caller must have them right beforehand.
 */
#include "plugin.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "mervalo.h"

namespace mervalo::tool {
namespace {

// A filter the header does not describe under this id and name (a plug-in of another version) is taken
// to read the widest margin of any described filter on every side, to need the largest minimum size and
// to stand in its edge rows for missing ones (a band of it is then rendered with the rows around it).
constexpr mervalo_facts undescribed_facts = [] {
    mervalo_facts assumed{};
    assumed.edge_rows_stand_in = true;
    const std::uint32_t margin = mervalo_widest_margin();
    assumed.margin_left = assumed.margin_right = assumed.margin_above = assumed.margin_below = margin;
    for (std::uint32_t id = 0; id < MERVALO_FILTER_COUNT; ++id) {
        assumed.min_width = std::max(assumed.min_width, mervalo_facts_of(id).min_width);
        assumed.min_height = std::max(assumed.min_height, mervalo_facts_of(id).min_height);
    }
    return assumed;
}();

// The names must match exactly, unlike in find: a difference in case alone already gives the
// assumed facts. The id is tested first, so the name of an id past the table is not compared.
mervalo_facts facts_of(std::uint32_t id, std::string_view name) {
    const mervalo_facts described = mervalo_facts_of(id);
    return id < MERVALO_FILTER_COUNT && described.name == name ? described : undescribed_facts;
}

// "Super Eagle", "super-eagle" and "SUPER_EAGLE" all become "supereagle".
std::string folded(std::string_view name) {
    std::string key;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace

std::optional<plugin> plugin::from_exports(const plugin_exports& exports, const std::string& origin,
                                          std::string& error) {
    plugin found;
    found.render_ = exports.render;
    // The k-th name of the list is filter id k.
    const std::string_view list = exports.supported();
    // Names are parted by semicolons: "a;b;c" has two, giving ids 1 to 3. An empty list would
    // count as one name, so the loop tests for it.
    const auto count = static_cast<std::uint32_t>(std::count(list.begin(), list.end(), ';') + 1);
    for (std::uint32_t id = 1; id <= count && !list.empty(); ++id) {
        const std::string_view name = exports.name(id);
        std::uint32_t width = 1, height = 1;
        exports.size(id, &width, &height, 1, 1);
        // The output size of a 1x1 source is the scale. Filters skipped here leave gaps in the
        // ids, so an id is no index into filters_.
        if (width != height || width == 0 || width > 4) continue;
        const mervalo_facts facts = facts_of(id, name);
        found.filters_.push_back({id, std::string(name), width, facts.margin_left, facts.margin_right,
                                  facts.margin_above, facts.margin_below, facts.min_width, facts.min_height,
                                  facts.alpha_by_block, facts.edge_rows_stand_in});
    }
    if (found.filters_.empty()) {
        error = "the filter plug-in " + origin + " offers no filters";
        return std::nullopt;
    }
    return found;
}

const std::vector<filter_info>& plugin::filters() const { return filters_; }

std::string command_line_name(const filter_info& filter) {
    std::string spelled;
    for (const char c : filter.name) {
        // A '-' only follows a letter or digit, so " HQ (3x)" becomes "hq-3x-", and the loop below
        // drops the last one.
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            spelled += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!spelled.empty() && spelled.back() != '-')
            spelled += '-';
    }
    while (!spelled.empty() && spelled.back() == '-') spelled.pop_back();
    return spelled;
}

std::optional<filter_info> plugin::find(std::string_view name_or_id) const {
    const std::size_t first = name_or_id.find_first_not_of(" \t");
    name_or_id = first == std::string_view::npos ? std::string_view()
                                                 : name_or_id.substr(first, name_or_id.find_last_not_of(" \t") + 1 - first);
    std::uint32_t id = 0;
    const char* const end = name_or_id.data() + name_or_id.size();
    // Only a text that is a number to its end counts as an id: "2xSaI" stops at the 'x' and is
    // looked up by name.
    if (const auto [stop, failure] = std::from_chars(name_or_id.data(), end, id);
        failure == std::errc{} && stop == end) {
        for (const filter_info& filter : filters_)
            if (filter.id == id) return filter;
        return std::nullopt;
    }
    const std::string key = folded(name_or_id);
    // Without this, "--" would match a filter whose name also folds to nothing.
    if (key.empty()) return std::nullopt;
    for (const filter_info& filter : filters_)
        if (folded(filter.name) == key) return filter;
    return std::nullopt;
}

void plugin::render(std::uint32_t id, std::uint32_t* dst, std::int32_t dst_pitch, const std::uint32_t* src,
                    std::int32_t src_pitch, std::uint32_t width, std::uint32_t height) const {
    render_(id, dst, dst_pitch, src, src_pitch, width, height);
}

}  // namespace mervalo::tool
