// The checks every filter passes, parameterised by a filter_case: bit-exact
// agreement with a plain model of its rules on random images, pitches and
// margins; reads only within its stated region and writes only its block
// (guard pages); nothing written for an empty frame.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/frame.h"
#include "support/guarded.h"
#include "support/regions.h"

namespace mervalo::testing {

struct filter_case {
    std::string name;
    std::uint32_t id;
    std::ptrdiff_t scale;
    std::ptrdiff_t min_width;   // 0: none
    std::ptrdiff_t min_height;  // 0: none
    read_region reads;          // every source position the filter may read
    std::function<std::vector<pixel>(const frame&)> reference;
};

inline void PrintTo(const filter_case& f, std::ostream* out) { *out << f.name; }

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

inline std::string case_name(const ::testing::TestParamInfo<filter_case>& info) { return info.param.name; }

}  // namespace mervalo::testing
