// Included by a vector-rows file after all its other includes. The build
// compiles such a file once per instruction set, with MERVALO_TARGET naming
// it; this header brings that set's vocabulary, checked against the one every
// set gives (vocabulary.h), and the file writes its rows once between
// MERVALO_VECTOR_BEGIN and MERVALO_VECTOR_END, over `vec`, in the namespace
// mervalo::MERVALO_TARGET.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "pixel/pixel.h"
#include "simd/target_pragmas.h"

#if defined(MERVALO_TARGET_SSE2)
#include "simd/sse2.h"
#define MERVALO_TARGET_PUSH
#define MERVALO_TARGET_POP
#elif defined(MERVALO_TARGET_AVX2)
#include "simd/avx2.h"
#define MERVALO_TARGET_PUSH MERVALO_BEGIN_AVX2
#define MERVALO_TARGET_POP MERVALO_END_AVX2
#elif defined(MERVALO_TARGET_NEON)
#include "simd/neon.h"
#define MERVALO_TARGET_PUSH
#define MERVALO_TARGET_POP
#elif defined(MERVALO_TARGET_WASM128)
#include "simd/wasm128.h"
#define MERVALO_TARGET_PUSH
#define MERVALO_TARGET_POP
#elif defined(MERVALO_TARGET_SCALAR)
#include "simd/scalar.h"
#define MERVALO_TARGET_PUSH
#define MERVALO_TARGET_POP
#else
#error "a vector-rows file is compiled with MERVALO_TARGET_<SET> defined"
#endif

MERVALO_TARGET_PUSH
namespace mervalo::simd::MERVALO_TARGET {
#include "simd/vocabulary.h"
static_assert(vocabulary<vec>, "the instruction set's backend gives every operation of the vocabulary");
}  // namespace mervalo::simd::MERVALO_TARGET
MERVALO_TARGET_POP

#define MERVALO_VECTOR_BEGIN  \
    MERVALO_TARGET_PUSH       \
    namespace mervalo::MERVALO_TARGET { \
    using namespace ::mervalo::simd::MERVALO_TARGET;
#define MERVALO_VECTOR_END \
    }                      \
    MERVALO_TARGET_POP
