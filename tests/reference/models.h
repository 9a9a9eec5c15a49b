// The plain model of every filter, by id: the output each must give.
#pragma once

#include <array>
#include <vector>

#include "reference/edge_reference.h"
#include "reference/hq2x_reference.h"
#include "reference/hq3x_reference.h"
#include "reference/sai_reference.h"
#include "registry/registry.h"

namespace mervalo::testing {

using reference_fn = std::vector<pixel> (*)(const frame&);
inline constexpr auto reference_models = std::to_array<reference_fn>({
    nullptr,  // "None"
    epx_reference, epx_plus_reference, scale2x_reference, scale3x_reference,
    two_x_sai_reference, super_2xsai_reference, super_eagle_reference,
    hq2x_reference, hq2xs_reference, hq3x_reference, hq3xs_reference,
    lq2x_reference, phosphor3x_reference,
});
static_assert(reference_models.size() == filter_table.size(), "one plain model per registry entry");

}  // namespace mervalo::testing
