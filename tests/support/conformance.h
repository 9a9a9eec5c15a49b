// The checks every filter passes, parameterised by a filter_case: bit-exact
// agreement with a plain model of its rules on random images, pitches and
// margins; reads only within its stated region and writes only its block
// (guard pages); nothing written for an empty frame.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry.h"
#include "support/frame.h"
#include "support/guarded.h"
#include "support/regions.h"

namespace mervalo::testing {

// A filter and its plain model; its scale, minimum size and read region are
// the registry's.
struct filter_case {
    std::uint32_t id;
    std::function<std::vector<pixel>(const frame&)> reference;

    const filter_entry& filter() const { return filter_table[id]; }
    std::ptrdiff_t scale() const { return filter().scale; }
};

// Never defined: reaching it in a constant expression does not compile.
std::uint32_t no_filter_of_that_name();

// The id of the registry entry of that name; a name the registry lacks does
// not compile.
consteval std::uint32_t id_named(std::string_view name) {
    for (std::uint32_t id = 0; id < filter_table.size(); ++id)
        if (filter_table[id].name == name) return id;
    return no_filter_of_that_name();
}

inline void PrintTo(const filter_case& f, std::ostream* out) { *out << f.filter().name; }

// The output of a reference model, scale * width x scale * height pixels.
class block_image {
public:
    block_image(const frame& source, std::ptrdiff_t scale)
        : scale_(scale), width_(scale * source.width()),
          pixels_(std::size_t(width_ * scale * source.height())) {}
    pixel& cell(std::ptrdiff_t x, std::ptrdiff_t y, std::ptrdiff_t r, std::ptrdiff_t c) {
        return pixels_[std::size_t((scale_ * y + r) * width_ + scale_ * x + c)];
    }
    std::vector<pixel> take() { return std::move(pixels_); }

private:
    std::ptrdiff_t scale_, width_;
    std::vector<pixel> pixels_;
};

// Renders a frame through mervalo_render into a fresh canvas.
canvas render(std::uint32_t id, std::ptrdiff_t scale, const frame& source, std::ptrdiff_t padding = 0);

class FilterConformance : public ::testing::TestWithParam<filter_case> {};

// The filter's name as a test name: "EPX_Plus".
std::string case_name(const ::testing::TestParamInfo<filter_case>& info);

}  // namespace mervalo::testing
