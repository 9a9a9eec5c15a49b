// The plain model of every filter, by id: the output each must give. The
// model of list entry `name` is name_reference, defined in one of the
// reference files.
#pragma once

#include <array>
#include <vector>

#include "registry/filter_list.h"
#include "registry/registry.h"
#include "support/frame.h"

namespace mervalo::testing {

using reference_fn = std::vector<pixel> (*)(const frame&);

#define MERVALO_DECLARE_MODEL(name, display, workers, widest) std::vector<pixel> name##_reference(const frame& source);
MERVALO_FILTERS(MERVALO_DECLARE_MODEL)
#undef MERVALO_DECLARE_MODEL

#define MERVALO_MODEL(name, display, workers, widest) name##_reference,
inline constexpr auto reference_models = std::to_array<reference_fn>({
    nullptr,  // "None"
    MERVALO_FILTERS(MERVALO_MODEL)
});
#undef MERVALO_MODEL
static_assert(reference_models.size() == filter_table.size(), "one plain model per registry entry");

}  // namespace mervalo::testing
