// The plug-in of this build, loaded once for the in-process tests.
#pragma once

#include <stdexcept>
#include <string>

#include "plugin.h"

namespace mervalo::tool::testing {

// Loads the plug-in on the first call and hands out that one object afterwards; filter_named
// searches it, and both throw rather than return nothing.
inline const plugin& test_plugin() {
    static const plugin filters = [] {
        std::string error;
        std::optional<plugin> loaded = plugin::load(MERVALO_PLUGIN_PATH, error);
        // A throw leaves the static unset, so the next call tries the load again.
        if (!loaded) throw std::runtime_error(error);
        return *loaded;
    }();
    return filters;
}

inline filter_info filter_named(std::string_view name) {
    const std::optional<filter_info> filter = test_plugin().find(name);
    if (!filter) throw std::runtime_error("no filter " + std::string(name));
    return *filter;
}

}  // namespace mervalo::tool::testing
