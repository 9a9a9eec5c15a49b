// Which of the x86-64 instruction sets this processor runs, asked once. cpuid
// traps to the hypervisor on a virtual machine and costs microseconds, more
// than a small render, so the answer is kept in one word: a constant of the
// machine, the same from every thread, and the only static the library
// writes. It is asked on the first render, not at load time.
#include <algorithm>
#include <atomic>
#include <cpuid.h>
#include <iterator>
#include <string_view>

#include "simd/targets.h"

namespace mervalo::simd {

// Not defined: a name this file does not ask the processor for stops the
// build where the list's features are read.
unsigned feature_unknown_to_cpu_x86();

namespace {

// The target features an instruction set may be compiled for, as the build's
// list names them, and the bits this file gives them.
struct named_feature {
    std::string_view name;
    unsigned bit;
};
constexpr named_feature known_features[] = {
    {"avx2", 1u << 0}, {"avx512f", 1u << 1}, {"avx512bw", 1u << 2}, {"avx512vl", 1u << 3}, {"avx512vbmi", 1u << 4},
};

constexpr unsigned feature_bit(std::string_view name) {
    for (const named_feature& f : known_features)
        if (f.name == name) return f.bit;
    return feature_unknown_to_cpu_x86();
}

constexpr unsigned feature_bits(std::string_view list) {
    unsigned bits = 0;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        bits |= feature_bit(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return bits;
}

#define MERVALO_FEATURES_OF(target, unused) , feature_bits(MERVALO_TARGET_FEATURES_##target)
constexpr unsigned needed_features[] = {0 MERVALO_EACH_TARGET(MERVALO_FEATURES_OF, )};
static_assert(std::size(needed_features) == target_names.size());
#undef MERVALO_FEATURES_OF

// The features this processor has and the operating system saves the
// registers of on a task switch (XCR0, read with xgetbv): the SSE and AVX
// state for AVX2, and the opmask and both halves of the ZMM state besides
// for AVX-512.
unsigned processor_features() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return 0;
    unsigned xcr0, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    constexpr unsigned sse_avx_state = 0x6, avx512_state = 0xE0;
    if ((xcr0 & sse_avx_state) != sse_avx_state || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
    constexpr unsigned avx2 = feature_bit("avx2"), avx512f = feature_bit("avx512f"),
                       avx512bw = feature_bit("avx512bw"), avx512vl = feature_bit("avx512vl"),
                       avx512vbmi = feature_bit("avx512vbmi");
    unsigned features = b & bit_AVX2 ? avx2 : 0;
    if ((xcr0 & avx512_state) == avx512_state)
        features |= (b & bit_AVX512F ? avx512f : 0) | (b & bit_AVX512BW ? avx512bw : 0) |
                    (b & bit_AVX512VL ? avx512vl : 0) | (c & bit_AVX512VBMI ? avx512vbmi : 0);
    return features;
}

// The last set whose features the processor has; the first needs none.
std::size_t best_of(unsigned features) {
    std::size_t best = 1;
    for (std::size_t t = 1; t < target_names.size(); ++t)
        if ((needed_features[t] & ~features) == 0) best = t;
    return best;
}

// 0 until asked; then the best target's index.
constinit std::atomic<std::size_t> known_best{0};

}  // namespace

std::size_t best_target() {
    std::size_t best = known_best.load(std::memory_order_relaxed);
    if (best == 0) {
        best = best_of(processor_features());
        known_best.store(best, std::memory_order_relaxed);
    }
    return best;
}

void limit_target(std::size_t index) {
    known_best.store(std::min(index, best_of(processor_features())), std::memory_order_relaxed);
}

}  // namespace mervalo::simd
