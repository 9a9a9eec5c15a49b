// Compiles the code between MERVALO_BEGIN_FEATURES(features) and
// MERVALO_END_FEATURES for the target features named (a string such as
// "avx2") while the rest of the file keeps the baseline: functions that every
// file shares (the standard library's, the pixel layer's) are then compiled
// the same everywhere, and no instruction beyond the baseline can reach code
// that runs before the processor was asked.
#pragma once

#define MERVALO_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define MERVALO_BEGIN_FEATURES(features) \
    MERVALO_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define MERVALO_END_FEATURES MERVALO_PRAGMA(clang attribute pop)
#elif defined(__GNUC__)
#define MERVALO_BEGIN_FEATURES(features) MERVALO_PRAGMA(GCC push_options) MERVALO_PRAGMA(GCC target(features))
#define MERVALO_END_FEATURES MERVALO_PRAGMA(GCC pop_options)
#endif
