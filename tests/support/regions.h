// The source positions a registry entry may read, from its description, as
// row spans of the guard-page helper.
#pragma once

#include <cstddef>
#include <vector>

#include "registry/registry.h"
#include "support/guarded.h"

namespace mervalo::testing {

// The image and the margin positions the entry's description names; nothing
// for an empty frame, and nothing for "None", which renders nothing.
std::vector<row_span> source_reads(const filter_entry& filter, std::ptrdiff_t width, std::ptrdiff_t height);

// Frames with this margin serve every filter.
inline constexpr std::ptrdiff_t widest_margin = mervalo_widest_margin();

}  // namespace mervalo::testing
