// Compiles the code between MERVALO_BEGIN_AVX2 and MERVALO_END_AVX2 for AVX2
// while the rest of the file keeps the baseline: functions that every file
// shares (the standard library's, the pixel layer's) are then compiled the
// same everywhere, and no AVX2 instruction can reach code that runs before
// the processor was asked.
#pragma once

#if defined(__clang__)
#define MERVALO_BEGIN_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define MERVALO_END_AVX2 _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define MERVALO_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define MERVALO_END_AVX2 _Pragma("GCC pop_options")
#endif
