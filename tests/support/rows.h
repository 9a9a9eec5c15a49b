// Images as rows of pixels, for worked cases written out in full and for
// comparing the block rows of two row workers.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "support/frame.h"

namespace mervalo::testing {

using rows = std::vector<std::vector<pixel>>;

// The block a filter renders from `source` through mervalo_render, row by row.
rows rendered(std::uint32_t id, std::ptrdiff_t scale, const frame& source);

rows uniform_rows(std::size_t width, std::size_t height, pixel colour);

// Destination rows of exactly `width` pixels, each its own allocation so that
// a store past its end shows under AddressSanitizer, filled with the marker.
rows marked_rows(std::size_t count, std::size_t width);

// Row widths for row workers: every width up to 40, then `wide` ones around
// the vector width and the pieces a worker handles at once.
std::vector<std::ptrdiff_t> row_widths(std::initializer_list<std::ptrdiff_t> wide = {63, 64, 65, 127, 255, 256, 1023});

// Success when the rows are equal; otherwise the first row that differs and
// where.
::testing::AssertionResult same_rows(const rows& expected, const rows& actual);

}  // namespace mervalo::testing
