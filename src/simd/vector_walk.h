// How vector rows walk a row: the columns in whole vectors, in spans that
// may write with streaming stores from the first column whose blocks start
// cache lines, and in groups whose copies are told apart first. Vector code,
// compiled for each set with the rows that call it, so that the calls of
// the rows' own functions inline.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "pixel/pixel.h"
#include "simd/vector.h"
#include "simd/walk.h"

MERVALO_VECTOR_BEGIN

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
// decide(x) renders the vector at x; ahead(x) comes first for
// every vector of a group (to ask for lines ahead). Where copies and the
// others alternate (busy pixel art) a branch on each vector is not foreseen;
// so the vectors are taken in groups of up to 64, whose copies are found
// first and marked in a word, then the others are decided and the copies
// made, each a loop of its own whose branch holds until its last vector. A
// group without copies is noise: a decide that takes it is called
// decide(x, among_noise), among_noise std::true_type there and
// std::false_type elsewhere; and the UnlookedAfterNoise groups after it are
// decided whole without telling.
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
        if constexpr (std::is_invocable_v<Decide, std::ptrdiff_t, std::true_type>) {
            const auto decide_all = [&](auto among_noise) {
                for (const int i : set_bits(all & ~copied)) decide(start + i * Lanes, among_noise);
            };
            if (copied == 0) decide_all(std::true_type{});
            else decide_all(std::false_type{});
        } else {
            for (const int i : set_bits(all & ~copied)) decide(start + i * Lanes);
        }
        for (const int i : set_bits(copied)) copy(start + i * Lanes);
    }
}

MERVALO_VECTOR_END
