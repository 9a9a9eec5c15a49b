#include "support/regions.h"

#include "mervalo.h"

namespace mervalo::testing {

read_region inside_image() { return with_margin(0, 0, 0, 0); }

read_region with_margin(std::ptrdiff_t left, std::ptrdiff_t right, std::ptrdiff_t above,
                        std::ptrdiff_t below) {
    return [=](std::ptrdiff_t width, std::ptrdiff_t height) {
        std::vector<row_span> spans;
        if (width == 0 || height == 0) return spans;
        for (std::ptrdiff_t y = -above; y < height + below; ++y) spans.push_back({y, -left, width + right});
        return spans;
    };
}

read_region cross(std::ptrdiff_t depth) {
    return [=](std::ptrdiff_t width, std::ptrdiff_t height) {
        std::vector<row_span> spans;
        if (width == 0 || height == 0) return spans;
        for (std::ptrdiff_t y = -depth; y < height + depth; ++y) {
            const std::ptrdiff_t out = y < 0 ? -y : y >= height ? y - height + 1 : 0;
            const std::ptrdiff_t reach = out == 0 ? depth : depth - out;
            spans.push_back({y, -reach, width + reach});
        }
        return spans;
    };
}

read_region sai_margin(unsigned excluded) {
    return [=](std::ptrdiff_t width, std::ptrdiff_t height) {
        std::vector<row_span> spans = with_margin(1, 2, 1, 2)(width, height);
        if (spans.empty()) return spans;
        // The corners lie at the ends of the first and the last row.
        row_span& top = spans.front();
        row_span& bottom = spans.back();
        if (excluded & top_left) top.first += 1;
        if (excluded & top_right) top.end -= 1;
        if (excluded & bottom_left) bottom.first += 1;
        if (excluded & bottom_right) bottom.end -= 1;
        return spans;
    };
}

const std::vector<filter_contract>& registry_contracts() {
    static const std::vector<filter_contract> contracts{
        {0, 1, 0, 0, [](std::ptrdiff_t, std::ptrdiff_t) { return std::vector<row_span>{}; }},  // None
        {1, 2, 0, 0, cross(1)},                 // EPX
        {2, 2, 0, 0, cross(2)},                 // EPX Plus
        {3, 2, 2, 2, inside_image()},           // Scale2x
        {4, 3, 2, 2, inside_image()},           // Scale3x
        {5, 2, 0, 0, sai_margin(bottom_right)}, // 2xSaI
        {6, 2, 0, 0, sai_margin(0)},            // Super 2xSaI
        {7, 2, 0, 0, sai_margin(all_corners)},  // Super Eagle
        {8, 2, 0, 2, inside_image()},           // HQ2x
        {9, 2, 0, 2, with_margin(1, 1, 0, 0)},  // HQ2xS
        {10, 3, 0, 0, inside_image()},          // HQ3x
        {11, 3, 0, 0, inside_image()},          // HQ3xS
        {12, 2, 0, 0, inside_image()},          // LQ2x
        {13, 3, 0, 0, inside_image()},          // Phosphor3x
    };
    static_assert(MERVALO_FILTER_COUNT == 14);
    return contracts;
}

}  // namespace mervalo::testing
