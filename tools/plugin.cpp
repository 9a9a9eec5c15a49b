/*
 * Finds the filter plug-in's shared library, loads it with dlopen and turns what it exports into a
 * list of filters. A path is picked first, then loading resolves four C functions and asks them
 * for the filters' names and scales, while margins and minimum sizes come from the facts in
 * mervalo.h. The shared handle keeps the library mapped while any copy of the loaded object lives,
 * which the stored render pointer depends on. Lookups by name or id search the list made at load
 * time, and rendering goes straight to the library.
 */
#include "plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "mervalo.h"

#ifndef MERVALO_PLUGIN_FILE
// The build may define these three itself. The two directories are relative to the executable's
// directory, not to the working directory.
#define MERVALO_PLUGIN_FILE "libmervalo.so"
#endif
#ifndef MERVALO_PLUGIN_BUILD_DIR
#define MERVALO_PLUGIN_BUILD_DIR "../src"
#endif
#ifndef MERVALO_PLUGIN_INSTALL_DIR
#define MERVALO_PLUGIN_INSTALL_DIR "../lib"
#endif

namespace mervalo::tool {
namespace {

// A filter the header does not describe under this id and name (a plug-in of another version) is taken
// to read the widest margin of any described filter on every side and to need the largest minimum size.
constexpr mervalo_facts undescribed_facts = [] {
    // Evaluated at compile time. Facts not assigned below keep the value the braces give them.
    mervalo_facts assumed{};
    const std::uint32_t margin = mervalo_widest_margin();
    assumed.margin_left = assumed.margin_right = assumed.margin_above = assumed.margin_below = margin;
    for (std::uint32_t id = 0; id < MERVALO_FILTER_COUNT; ++id) {
        assumed.min_width = std::max(assumed.min_width, mervalo_facts_of(id).min_width);
        assumed.min_height = std::max(assumed.min_height, mervalo_facts_of(id).min_height);
    }
    return assumed;
}();

// Id and name must both match. If a plug-in had its filters in another order, the id alone would
// fetch the margins of a different filter.
mervalo_facts facts_of(std::uint32_t id, std::string_view name) {
    const mervalo_facts described = mervalo_facts_of(id);
    return id < MERVALO_FILTER_COUNT && described.name == name ? described : undescribed_facts;
}

// "Super Eagle", "super-eagle" and "SUPER_EAGLE" all become "supereagle".
std::string folded(std::string_view name) {
    // The casts to unsigned char are needed because isalnum and tolower are undefined for negative
    // char values, which bytes outside ASCII can be. A name without letters or digits gives an
    // empty key.
    std::string key;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::string executable_directory(const char* argv0) {
    std::error_code failure;
    // On Linux this link names the running program however it was started. Where it cannot be
    // read, argv[0] is resolved against the working directory; with neither, the path is empty and
    // the places become relative ones.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure && argv0 != nullptr) self = std::filesystem::absolute(argv0, failure);
    return self.parent_path().string();
}

bool is_file(const std::filesystem::path& path) {
    // With an error_code the check does not throw: a missing or unreadable path is simply not a
    // file. Symbolic links are followed.
    std::error_code failure;
    return std::filesystem::is_regular_file(path, failure);
}

}  // namespace

std::vector<std::string> plugin::default_places(const char* argv0) {
    const std::filesystem::path directory = executable_directory(argv0);
    std::vector<std::string> places;
    // In order of preference. For a program in /usr/bin the last place is
    // /usr/bin/../lib/libmervalo.so, which lexically_normal shortens to /usr/lib/libmervalo.so by
    // text alone.
    for (const std::filesystem::path& place : {directory / MERVALO_PLUGIN_FILE,
                                               directory / MERVALO_PLUGIN_BUILD_DIR / MERVALO_PLUGIN_FILE,
                                               directory / MERVALO_PLUGIN_INSTALL_DIR / MERVALO_PLUGIN_FILE})
        places.push_back(place.lexically_normal().string());
    return places;
}

std::string plugin::locate(const std::string& option, const char* argv0) {
    // A path from the option or the variable is returned without a look at the disk, so a wrong
    // one fails in load instead of quietly giving way to another library.
    if (!option.empty()) return option;
    if (const char* variable = std::getenv("MERVALO_PLUGIN"); variable != nullptr && *variable != '\0')
        return variable;
    const std::vector<std::string> places = default_places(argv0);
    for (const std::string& place : places)
        if (is_file(place)) return place;
    // Nothing was found; returning the install place gives load a path to name in its error.
    return places.back();
}

std::optional<plugin> plugin::load(const std::string& path, std::string& error) {
    // A bare name would make dlopen search the library path; the tool loads exactly the file it names.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a render; RTLD_LOCAL
    // keeps the plug-in's symbols out of later lookups by other libraries.
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror() usually names the file itself.
        const char* raw = ::dlerror();
        const std::string reason = raw != nullptr ? raw : "unknown error";
        error = "cannot load the filter plug-in";
        error += reason.find(file) == std::string::npos ? " " + path + ": " + reason : ": " + reason;
        return std::nullopt;
    }
    plugin loaded;
    // Takes ownership straight after the load, so the error returns below close the library too.
    loaded.handle_ = std::shared_ptr<void>(library, [](void* handle) { ::dlclose(handle); });

    void* symbols[4] = {};
    const char* const names[4] = {"mervalo_supported", "mervalo_name", "mervalo_size", "mervalo_render"};
    for (int i = 0; i < 4; ++i) {
        symbols[i] = ::dlsym(library, names[i]);
        if (symbols[i] == nullptr) {
            error = "the filter plug-in " + path + " does not export " + names[i];
            return std::nullopt;
        }
    }
    // dlsym gives bare addresses, so nothing checks these signatures; they and the order of
    // `names` have to match the exports exactly.
    const auto supported = reinterpret_cast<const char* (*)()>(symbols[0]);
    const auto name_of = reinterpret_cast<const char* (*)(std::uint32_t)>(symbols[1]);
    const auto size = reinterpret_cast<void (*)(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t,
                                                std::uint32_t)>(symbols[2]);
    loaded.render_ = reinterpret_cast<render_function>(symbols[3]);

    // The k-th name of the list is filter id k.
    const std::string_view list = supported();
    // Names are separated by ';', so "a;b;c" has two separators and three names. An empty list
    // would still count as one, hence the extra test in the loop.
    const auto count = static_cast<std::uint32_t>(std::count(list.begin(), list.end(), ';') + 1);
    for (std::uint32_t id = 1; id <= count && !list.empty(); ++id) {
        const std::string_view name = name_of(id);
        std::uint32_t width = 1, height = 1;
        // The result size for a 1x1 image is the scale itself: 2 by 2 means a 2x filter.
        size(id, &width, &height, 1, 1);
        // Only equal scales of 1 to 4 are kept. Skipped filters leave gaps in the ids, so an id is
        // not an index into `filters_`.
        if (width != height || width == 0 || width > 4) continue;
        const mervalo_facts facts = facts_of(id, name);
        loaded.filters_.push_back({id, std::string(name), width, facts.margin_left, facts.margin_right,
                                   facts.margin_above, facts.margin_below, facts.min_width, facts.min_height,
                                   facts.alpha_by_block});
    }
    if (loaded.filters_.empty()) {
        error = "the filter plug-in " + path + " offers no filters";
        return std::nullopt;
    }
    return loaded;
}

const std::vector<filter_info>& plugin::filters() const { return filters_; }

// "Super Eagle" becomes "super-eagle" and "HQ2x (Bold)" becomes "hq2x-bold": a run of other
// characters gives one dash, and none at either end. Folding the result gives the same key as the
// name, so find accepts it.
std::string command_line_name(const filter_info& filter) {
    std::string spelled;
    for (const char c : filter.name) {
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
    // Only text that is a number to its last character is an id: "2" is, while "2xSaI" stops at
    // the x and is looked up as a name.
    if (const auto [stop, failure] = std::from_chars(name_or_id.data(), end, id);
        failure == std::errc{} && stop == end) {
        for (const filter_info& filter : filters_)
            if (filter.id == id) return filter;
        return std::nullopt;
    }
    const std::string key = folded(name_or_id);
    // Without this, text of punctuation alone would match any filter whose own name folds to
    // nothing.
    if (key.empty()) return std::nullopt;
    for (const filter_info& filter : filters_)
        if (folded(filter.name) == key) return filter;
    return std::nullopt;
}

// Forwards the call unchecked, so sizes, pitches and the margin around `src` are the caller's
// duty.
void plugin::render(std::uint32_t id, std::uint32_t* dst, std::int32_t dst_pitch, const std::uint32_t* src,
                    std::int32_t src_pitch, std::uint32_t width, std::uint32_t height) const {
    render_(id, dst, dst_pitch, src, src_pitch, width, height);
}

}  // namespace mervalo::tool
