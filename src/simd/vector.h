// Included by a vector-rows file and by the vector headers it includes. The
// build compiles such a file once per instruction set, with MERVALO_TARGET
// naming it; this header brings that set's vocabulary, checked against the
// one every set gives (vocabulary.h), and the file and headers write their
// code once between MERVALO_VECTOR_BEGIN and MERVALO_VECTOR_END, over `vec`,
// in the namespace mervalo::MERVALO_TARGET.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "pixel/pixel.h"
#include "simd/target_list.h"

// simd/<set>.h, which defines MERVALO_BEGIN_<set> and MERVALO_END_<set>
// around the code compiled for the set.
#define MERVALO_STRING(text) #text
#define MERVALO_BACKEND_OF(set) MERVALO_STRING(simd/set.h)
#include MERVALO_BACKEND_OF(MERVALO_TARGET)
#define MERVALO_JOINED(a, b) a##b
#define MERVALO_JOIN(a, b) MERVALO_JOINED(a, b)
#define MERVALO_TARGET_PUSH MERVALO_JOIN(MERVALO_BEGIN_, MERVALO_TARGET)
#define MERVALO_TARGET_POP MERVALO_JOIN(MERVALO_END_, MERVALO_TARGET)

namespace mervalo::simd::MERVALO_TARGET {
#include "simd/vocabulary.h"
static_assert(vocabulary<vec>, "the instruction set's backend gives every operation of the vocabulary");
}  // namespace mervalo::simd::MERVALO_TARGET

#define MERVALO_VECTOR_BEGIN  \
    MERVALO_TARGET_PUSH       \
    namespace mervalo::MERVALO_TARGET { \
    using namespace ::mervalo::simd::MERVALO_TARGET;
#define MERVALO_VECTOR_END \
    }                      \
    MERVALO_TARGET_POP
