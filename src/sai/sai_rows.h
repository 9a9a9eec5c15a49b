// The row workers of the SaI family: each plain row, the model, and its
// vector rows, which give the same blocks bit for bit and read exactly the
// window positions of the filter's footprint (the pixels that do not fill a
// vector are finished by the plain row). All read in[1..4], source rows y-1
// to y+2, from one column left of the row to two columns right of it. The
// list declares them (registry/filter_rows.h).
#pragma once

#include <cstddef>

#include "pixel/pixel.h"
#include "registry/filter_rows.h"
#include "sai/window.h"

namespace mervalo {

// The window positions each filter reads.
inline constexpr sai_footprint two_x_sai_reads{whole_row, whole_row, whole_row, {true, false}};  // no d3
inline constexpr sai_footprint super_2xsai_reads{whole_row, whole_row, whole_row, whole_row};
inline constexpr sai_footprint super_eagle_reads{inner_columns, whole_row, whole_row, inner_columns};

}  // namespace mervalo
