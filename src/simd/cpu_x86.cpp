// Which of SSE2 and AVX2 this processor runs, asked once. cpuid traps to the
// hypervisor on a virtual machine and costs microseconds, more than a small
// render, so the answer is kept in one word: a constant of the machine, the
// same from every thread, and the only static the library writes. It is
// asked on the first render, not at load time.
#include <atomic>
#include <cpuid.h>
#include <string_view>

#include "simd/targets.h"

namespace mervalo::simd {
namespace {

constexpr std::size_t sse2_index = 1, avx2_index = 2;
static_assert(std::string_view(target_names[sse2_index]) == "sse2" &&
              std::string_view(target_names[avx2_index]) == "avx2");

// 0 until asked; then the best target's index.
constinit std::atomic<std::size_t> known_best{0};

// AVX2 needs the instructions and an operating system that saves the vector
// registers on a task switch (XCR0 bits 1 and 2, read with xgetbv).
bool has_avx2() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 0x6) != 0x6) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

}  // namespace

std::size_t best_target() {
    std::size_t best = known_best.load(std::memory_order_relaxed);
    if (best == 0) {
        best = has_avx2() ? avx2_index : sse2_index;
        known_best.store(best, std::memory_order_relaxed);
    }
    return best;
}

}  // namespace mervalo::simd
