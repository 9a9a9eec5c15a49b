// What tells the HQ filters apart: how a neighbour counts as different from
// the centre, the cell rules the pattern picks, the source rows and columns
// each row sees and how the pitches are read. Their row workers and frames
// are declared by the list (registry/filter_rows.h): the plain row, one
// neighbourhood after another, the vector rows, which give the same blocks
// bit for bit and read no more, and the vector frames, which carry each
// row's classification down strips of columns (HQ3x and HQ3xS: convert each
// source row once).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hq/hq2x_rules.h"
#include "hq/hq3x_rules.h"
#include "hq/patterns.h"
#include "hq/rows.h"
#include "pixel/frame_walk.h"
#include "registry/filter_rows.h"

namespace mervalo {

// HQ2x and HQ2xS: each row sees the rows above and below it, the border rows
// standing in for missing ones.
inline constexpr source_rows hq2x_source_rows{1, 1, missing_rows::nearest_row};
inline constexpr source_rows hq2xs_source_rows = hq2x_source_rows;
// HQ3x and HQ3xS: each row sees the rows above and below it; the first and
// the last row stand in for both of their own.
inline constexpr source_rows hq3x_source_rows{1, 1, missing_rows::row_itself};

namespace hq {

// An HQ filter: Classes tell a neighbour different from the centre, Rules
// give the cells of each pattern, Rows and Columns are what a row sees, and
// Pitches how the frame's pitches are read. Narrow rows render faster on
// four lanes than on eight for all but HQ3xS (eight_lanes_from_width).
template <class Classes, const auto& Rules, source_rows Rows, columns Columns, pitch_policy Pitches,
          bool FourLanesForNarrowRows = true>
struct filter_traits {
    using classes = Classes;
    static constexpr const auto& rules = Rules;
    static constexpr source_rows rows = Rows;
    static constexpr columns columns_seen = Columns;
    static constexpr pitch_policy pitches = Pitches;
    static constexpr bool four_lanes_for_narrow_rows = FourLanesForNarrowRows;
};

}  // namespace hq

// Columns -1 and width are read as a margin by HQ2xS alone.
using hq2x_traits =
    hq::filter_traits<hq::delta_classes, hq::hq2x_rules, hq2x_source_rows, hq::columns::clamped, pitches_rounded>;
using hq2xs_traits = hq::filter_traits<hq::brightness_classes, hq::hq2xs_rules, hq2xs_source_rows,
                                       hq::columns::margin, pitches_as_given>;
using hq3x_traits =
    hq::filter_traits<hq::yuv_classes, hq::hq3x_rules, hq3x_source_rows, hq::columns::clamped, pitches_as_given>;
using hq3xs_traits = hq::filter_traits<hq::brightness_classes, hq::hq3xs_rules, hq3x_source_rows,
                                       hq::columns::clamped, pitches_as_given, false>;

}  // namespace mervalo
