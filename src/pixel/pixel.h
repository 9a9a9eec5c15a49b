// The pixel word and image-view addressing shared by every filter.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervalo {

// 0x00RRGGBB: blue in bits 0-7, green 8-15, red 16-23; bits 24-31 carry no
// colour but take part in every equality test.
using pixel = std::uint32_t;

// Row y of an image whose rows lie pitch bytes apart. The offset is formed in
// the address's own width, unsigned, where it wraps: the row is found for
// either sign of the pitch and for any buffer the host can have, also where
// addresses have 32 bits and a signed offset past 2 GiB would overflow.
inline std::uintptr_t row_address(const void* base, std::ptrdiff_t pitch, std::ptrdiff_t y) {
    return reinterpret_cast<std::uintptr_t>(base) + std::uintptr_t(y) * std::uintptr_t(pitch);
}

inline const pixel* row_at(const pixel* base, std::ptrdiff_t pitch, std::ptrdiff_t y) {
    return reinterpret_cast<const pixel*>(row_address(base, pitch, y));
}

inline pixel* row_at(pixel* base, std::ptrdiff_t pitch, std::ptrdiff_t y) {
    return reinterpret_cast<pixel*>(row_address(base, pitch, y));
}

// A pitch with its two low bits cleared, as the filters that round use it.
constexpr std::ptrdiff_t whole_pixels(std::int32_t pitch) { return pitch & ~std::int32_t{3}; }

// The shape of every row worker: `out` holds the destination rows of one
// block row (as many as the filter's scale) and `in` the source rows y-2 to
// y+2 around the current row y = in[2], as the frame function chose them by
// its border policy (margin rows, the image's own edge rows, or unused).
using row_worker = void (*)(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width);

// Walks one row of `width` pixels left to right for filters that replace a
// missing column neighbour by the centre: visit(x, left, right) gets the
// columns of the pixel and of its neighbours, the edge columns standing in for
// themselves. The edges are decided here, once per row, not per pixel.
template <class Visit>
inline void for_each_clamped(std::ptrdiff_t width, Visit&& visit) {
    if (width <= 0) return;
    if (width == 1) {
        visit(0, 0, 0);
        return;
    }
    visit(0, 0, 1);
    for (std::ptrdiff_t x = 1; x < width - 1; ++x) visit(x, x - 1, x + 1);
    visit(width - 1, width - 2, width - 1);
}

}  // namespace mervalo
