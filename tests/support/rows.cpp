/*
 * Cuts rendered blocks into separate row vectors, builds rows of one colour and compares two sets
 * of rows, naming the first that differs.
 */
#include "support/rows.h"

#include "support/conformance.h"

namespace mervalo::testing {

rows rendered(std::uint32_t id, std::ptrdiff_t scale, const frame& source) {
    const std::vector<pixel> p = render(id, scale, source).pixels();
    const auto width = std::size_t(scale * source.width());
    rows result;
    // The pixel count is a multiple of the width. For a frame of width 0 the step is 0 too, but
    // then there are no pixels and the loop does not start.
    for (std::size_t i = 0; i < p.size(); i += width)
        result.emplace_back(p.begin() + std::ptrdiff_t(i), p.begin() + std::ptrdiff_t(i + width));
    return result;
}

rows uniform_rows(std::size_t width, std::size_t height, pixel colour) {
    return rows(height, std::vector<pixel>(width, colour));
}

// The count comes first here but second in uniform_rows.
rows marked_rows(std::size_t count, std::size_t width) { return uniform_rows(width, count, canvas::marker); }

// The default list gives 40 + 7 = 47 widths. One that repeats a width up to 40 is kept twice.
std::vector<std::ptrdiff_t> row_widths(std::initializer_list<std::ptrdiff_t> wide) {
    std::vector<std::ptrdiff_t> widths;
    for (std::ptrdiff_t width = 1; width <= 40; ++width) widths.push_back(width);
    widths.insert(widths.end(), wide);
    return widths;
}

::testing::AssertionResult same_rows(const rows& expected, const rows& actual) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << expected.size() << " rows expected, " << actual.size() << " given";
    // Rows of unequal length also count as different; first_difference then reports the sizes
    // instead of a position.
    for (std::size_t r = 0; r < expected.size(); ++r)
        if (expected[r] != actual[r])
            return ::testing::AssertionFailure() << "block row " << r << ": "
                                                 << first_difference(expected[r], actual[r],
                                                                     std::ptrdiff_t(expected[r].size()));
    return ::testing::AssertionSuccess();
}

}  // namespace mervalo::testing
