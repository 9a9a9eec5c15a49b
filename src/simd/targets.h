// The instruction sets a build has vector rows for, and the choice among them.
//
// Every vector-rows file is compiled once per instruction set in
// MERVALO_EACH_TARGET, into a namespace of that name (mervalo::sse2::,
// mervalo::avx2::, ...). A filter's rows form a row_set: the plain row first,
// then one row per instruction set, and the frame function renders with the
// row `chosen` for this processor. On x86-64 that is AVX2 where the processor
// has it and SSE2 otherwise, or SSE2 alone in a build without AVX2
// (MERVALO_NO_AVX2); ARM and WebAssembly have one set, chosen when
// compiling; a build without vector rows (MERVALO_NO_SIMD) uses the plain row.
#pragma once

#include <array>
#include <cstddef>

#include "pixel/pixel.h"

#if defined(MERVALO_NO_SIMD)
#define MERVALO_EACH_TARGET(X, arg)
#elif (defined(__x86_64__) || defined(_M_X64)) && defined(MERVALO_NO_AVX2)
#define MERVALO_EACH_TARGET(X, arg) X(sse2, arg)
#elif defined(__x86_64__) || defined(_M_X64)
#define MERVALO_X86_64_TARGETS 1
#define MERVALO_EACH_TARGET(X, arg) X(sse2, arg) X(avx2, arg)
#elif defined(__ARM_NEON)
#define MERVALO_EACH_TARGET(X, arg) X(neon, arg)
#elif defined(__wasm_simd128__)
#define MERVALO_EACH_TARGET(X, arg) X(wasm128, arg)
#else
#define MERVALO_EACH_TARGET(X, arg)
#endif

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

// The index into a row set of the best instruction set this processor runs.
// On x86-64 the processor is asked once, on the first call, and the answer
// kept; every later call reads one word.
#if defined(MERVALO_X86_64_TARGETS)
std::size_t best_target();
#else
constexpr std::size_t best_target() { return target_names.size() - 1; }
#endif

template <class Worker>
inline Worker chosen(const std::array<Worker, target_names.size()>& rows) {
    return rows[best_target()];
}

// As chosen, but for rows narrower than `wide` pixels the best set of at
// most four lanes: where eight lanes leave much of a narrow row to the plain
// tail, four do more of it in vectors.
template <class Worker>
inline Worker chosen(const std::array<Worker, target_names.size()>& rows, std::ptrdiff_t width, std::ptrdiff_t wide) {
    const std::size_t best = best_target();
#if defined(MERVALO_X86_64_TARGETS)
    if (width < wide && best > 1) return rows[1];
#else
    static_cast<void>(width), static_cast<void>(wide);
#endif
    return rows[best];
}

}  // namespace mervalo::simd
