// The instruction sets a build has vector rows for, and the choice among them.
//
// Every vector-rows file is compiled once per instruction set in
// MERVALO_EACH_TARGET, into a namespace of that name (mervalo::sse2::,
// mervalo::avx2::, ...). A filter's rows form a row_set: the plain row first,
// then one row per instruction set, and the frame function renders with the
// row `chosen` for this processor. The sets, and the order among them, come
// from the build's list (src/CMakeLists.txt), which writes simd/target_list.h:
// on x86-64 the processor is asked for the best it runs; ARM and WebAssembly
// have one set, chosen when compiling; a build without vector rows uses the
// plain row.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "pixel/pixel.h"
#include "simd/target_list.h"

// Declares the row worker `name` of every instruction set.
#define MERVALO_DECLARE_ROW_IN(target, name) \
    namespace target {                       \
    void name(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width); \
    }
#define MERVALO_DECLARE_VECTOR_ROWS(name) MERVALO_EACH_TARGET(MERVALO_DECLARE_ROW_IN, name)

// The row set of a filter: its plain row and its vector rows called `name`.
#define MERVALO_ROW_IN(target, name) , &target::name
#define MERVALO_ROW_SET(plain, name) ::mervalo::simd::row_set{&plain MERVALO_EACH_TARGET(MERVALO_ROW_IN, name)}

// Defines the rows prefix##_row and prefix##_streaming_row of a vector-rows
// file from its template storing<bool Streaming>: the one with plain
// stores, the other with streaming stores where the blocks allow.
#define MERVALO_STORING_ROWS(prefix, storing)                                                          \
    void prefix##_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {           \
        storing<false>(out, in, width);                                                                \
    }                                                                                                  \
    void prefix##_streaming_row(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) { \
        storing<true>(out, in, width);                                                                 \
    }

#define MERVALO_TARGET_NAME(target, unused) , #target

namespace mervalo::simd {

inline constexpr std::array target_names{"plain" MERVALO_EACH_TARGET(MERVALO_TARGET_NAME, )};
using row_set = std::array<row_worker, target_names.size()>;

// The row set `rows` with the entries of the sets after `widest` taking that
// set's row: for a filter whose rows gain nothing from wider vectors (bench/run
// --targets measures them). Unchanged in a build without that set.
template <class Worker, std::size_t Size>
constexpr std::array<Worker, Size> rows_up_to(std::string_view widest, std::array<Worker, Size> rows) {
    std::size_t at = 0;
    while (at < Size && target_names[at] != widest) ++at;
    for (std::size_t t = at + 1; t < Size; ++t) rows[t] = rows[at];
    return rows;
}

// The index into a row set of the best instruction set this processor runs.
// On x86-64 the processor is asked once, on the first call, and the answer
// kept; every later call reads one word.
#if defined(MERVALO_X86_64_TARGETS)
std::size_t best_target();
// For tests and benchmarks of the static library: renders from now on with
// the set at `index`, or at most the best this processor runs.
void limit_target(std::size_t index);
#else
constexpr std::size_t best_target() { return target_names.size() - 1; }
#endif

template <class Worker>
inline Worker chosen(const std::array<Worker, target_names.size()>& rows) {
    return rows[best_target()];
}

// As chosen, but for rows narrower than `wide` pixels the set of four
// lanes, the family's baseline that comes first in the list: where wider
// vectors leave much of a narrow row to the plain tail, four do more of it.
template <class Worker>
inline Worker chosen(const std::array<Worker, target_names.size()>& rows, std::ptrdiff_t width, std::ptrdiff_t wide) {
    const std::size_t best = best_target();
    return rows[width < wide && best > 1 ? 1 : best];
}

}  // namespace mervalo::simd
