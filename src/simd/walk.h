// How vector rows walk a row: the columns in whole vectors, in spans that
// may write with streaming stores from the first column whose blocks start
// cache lines, in groups whose copies are told apart first, and the pixels
// left over by the plain row.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "pixel/pixel.h"

namespace mervalo {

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
// decide(x, among_noise) renders the vector at x; ahead(x) comes first for
// every vector of a group (to ask for lines ahead). Where copies and the
// others alternate (busy pixel art) a branch on each vector is not foreseen;
// so the vectors are taken in groups of up to 64, whose copies are found
// first and marked in a word, then the others are decided and the copies
// made, each a loop of its own whose branch holds until its last vector. A
// group without copies is noise (among_noise is std::true_type, else
// std::false_type), and the UnlookedAfterNoise groups after it are decided
// whole without telling.
template <std::ptrdiff_t Lanes, int UnlookedAfterNoise, class Ahead, class Copies, class Decide, class Copy>
[[gnu::always_inline]] inline void for_each_vector_group(std::ptrdiff_t from, std::ptrdiff_t to, Ahead ahead,
                                                         Copies copies, Decide decide, Copy copy) {
    constexpr std::ptrdiff_t group = 64;
    int unlooked = 0;
    for (std::ptrdiff_t start = from; start < to; start += group * Lanes) {
        const std::ptrdiff_t count = std::min(group, (to - start) / Lanes);
        std::uint64_t copied = 0;
        if (unlooked == 0) {
            for (std::ptrdiff_t i = 0; i < count; ++i) {
                ahead(start + i * Lanes);
                copied |= std::uint64_t{copies(start + i * Lanes)} << i;
            }
            unlooked = copied == 0 ? UnlookedAfterNoise : 0;
        } else {
            for (std::ptrdiff_t i = 0; i < count; ++i) ahead(start + i * Lanes);
            --unlooked;
        }
        const std::uint64_t all = count == group ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
        const auto decide_all = [&](auto among_noise) {
            for (const int i : set_bits(all & ~copied)) decide(start + i * Lanes, among_noise);
        };
        if (copied == 0) decide_all(std::true_type{});
        else decide_all(std::false_type{});
        for (const int i : set_bits(copied)) copy(start + i * Lanes);
    }
}

}  // namespace mervalo
