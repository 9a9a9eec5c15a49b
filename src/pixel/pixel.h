// The pixel word and image-view addressing shared by every filter.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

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

// Renders columns `from` to width-1 of a block row with `row`: how a vector
// row finishes the pixels that do not fill a vector.
inline void finish_row(row_worker row, std::ptrdiff_t scale, pixel* const out[3], const pixel* const in[5],
                       std::ptrdiff_t from, std::ptrdiff_t width) {
    if (from == width) return;
    pixel* const rest_out[3] = {out[0] + scale * from, out[1] + scale * from, scale == 3 ? out[2] + 3 * from : nullptr};
    const pixel* rest_in[5];
    for (int r = 0; r < 5; ++r) rest_in[r] = in[r] ? in[r] + from : nullptr;
    row(rest_out, rest_in, width - from);
}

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

// Streaming stores write whole cache lines of this many bytes, and only
// where no plain store writes part of the same line: a line that both write
// costs far more than either.
inline constexpr std::ptrdiff_t cache_line_bytes = 64;

// The columns a run of streaming stores advances by in a row of blocks of
// Scale pixels: a whole number of vectors of `lanes` pixels and of lines.
template <std::ptrdiff_t Scale>
constexpr std::ptrdiff_t streaming_columns(std::ptrdiff_t lanes) {
    std::ptrdiff_t columns = lanes;
    while (columns * Scale * std::ptrdiff_t(sizeof(pixel)) % cache_line_bytes != 0) columns += lanes;
    return columns;
}

// The first column x from `from` on at which the blocks of every
// destination row start a cache line, where streaming stores may begin;
// -1 where there is none within the columns of a line (destination rows
// that lie apart by other than whole lines). Addresses as integers: the
// columns tried may lie past a narrow row.
template <std::ptrdiff_t Scale>
std::ptrdiff_t first_streaming_column(pixel* const out[3], std::ptrdiff_t from) {
    for (std::ptrdiff_t x = from; x < from + cache_line_bytes / std::ptrdiff_t(sizeof(pixel)); ++x) {
        bool aligned = true;
        for (std::ptrdiff_t r = 0; r < Scale; ++r)
            aligned = aligned && (reinterpret_cast<std::uintptr_t>(out[r]) + std::uintptr_t(Scale * x) * sizeof(pixel)) %
                                         cache_line_bytes == 0;
        if (aligned) return x;
    }
    return -1;
}

// Walks columns from `from` to at most `end` in spans of whole vectors of
// `Lanes`, calling span(streaming, first, last) for the columns first to
// last-1, and returns the column after the last span. `streaming`
// (std::true_type or std::false_type) says whether the span may write with
// streaming stores: with Streaming, the span from the first column whose
// blocks start cache lines does, in whole lines; the columns before it are
// a span of plain stores and plain(first, that column) for those that do
// not fill a vector; the rest does not.
template <bool Streaming, std::ptrdiff_t Scale, std::ptrdiff_t Lanes, class Plain, class Span>
[[gnu::always_inline]] inline std::ptrdiff_t for_each_vector_span(pixel* const out[3], std::ptrdiff_t from,
                                                                  std::ptrdiff_t end, Plain plain, Span span) {
    std::ptrdiff_t x = from;
    if constexpr (Streaming) {
        constexpr std::ptrdiff_t run = streaming_columns<Scale>(Lanes);
        const std::ptrdiff_t aligned = first_streaming_column<Scale>(out, from);
        if (aligned >= 0 && aligned + run <= end) {
            const std::ptrdiff_t head = from + (aligned - from) / Lanes * Lanes;
            span(std::false_type{}, from, head);
            plain(head, aligned);
            x = aligned + (end - aligned) / run * run;
            span(std::true_type{}, aligned, x);
        }
    }
    const std::ptrdiff_t last = x + (end - x) / Lanes * Lanes;
    span(std::false_type{}, x, last);
    return last;
}

// As for_each_vector_span, calling vector(streaming, x) for each vector of
// the spans, x to x+Lanes-1.
template <bool Streaming, std::ptrdiff_t Scale, std::ptrdiff_t Lanes, class Plain, class Vector>
[[gnu::always_inline]] inline std::ptrdiff_t for_each_vector(pixel* const out[3], std::ptrdiff_t from,
                                                             std::ptrdiff_t end, Plain plain, Vector vector) {
    return for_each_vector_span<Streaming, Scale, Lanes>(
        out, from, end, plain, [&](auto streaming, std::ptrdiff_t first, std::ptrdiff_t last) {
            for (std::ptrdiff_t x = first; x < last; x += Lanes) vector(streaming, x);
        });
}

// The set bits of a word as a range, lowest first: for (int i : set_bits(w)).
// A loop over it keeps its body in the function that has it, however long.
class set_bits {
public:
    explicit set_bits(std::uint64_t word) : word_(word) {}
    struct iterator {
        std::uint64_t rest;
        int operator*() const { return std::countr_zero(rest); }
        iterator& operator++() {
            rest &= rest - 1;
            return *this;
        }
        bool operator!=(std::default_sentinel_t) const { return rest != 0; }
    };
    iterator begin() const { return {word_}; }
    std::default_sentinel_t end() const { return {}; }

private:
    std::uint64_t word_;
};

// Walks the vectors of `Lanes` pixels between columns `from` and `to`, a
// whole number of vectors apart, for a row whose vectors are either copies,
// cheap to tell, or decided at length: copies(x) tells, then copy(x) or
// decide(x) renders the vector at x. Where copies and the others alternate
// (busy pixel art) a branch on each vector is not foreseen; so the vectors
// are taken in groups of up to 64, whose copies are found first and marked
// in a word, then the others are decided and the copies made, each a loop
// of its own whose branch holds until its last vector.
template <std::ptrdiff_t Lanes, class Copies, class Decide, class Copy>
[[gnu::always_inline]] inline void for_each_vector_group(std::ptrdiff_t from, std::ptrdiff_t to, Copies copies,
                                                         Decide decide, Copy copy) {
    constexpr std::ptrdiff_t group = 64;
    for (std::ptrdiff_t start = from; start < to; start += group * Lanes) {
        const std::ptrdiff_t count = std::min(group, (to - start) / Lanes);
        std::uint64_t copied = 0;
        for (std::ptrdiff_t i = 0; i < count; ++i) copied |= std::uint64_t{copies(start + i * Lanes)} << i;
        const std::uint64_t all = count == group ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
        for (const int i : set_bits(all & ~copied)) decide(start + i * Lanes);
        for (const int i : set_bits(copied)) copy(start + i * Lanes);
    }
}

}  // namespace mervalo
