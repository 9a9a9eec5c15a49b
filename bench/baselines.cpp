/*
 * Enlarges an image two or three times by repeating pixels, or fills the output with one byte
 * value. write_baseline turns the run-time scale into a template argument, and write picks the
 * kind. For the copies, nearest_copy walks the source rows and hands each to a row function, then
 * duplicates the finished output row. The vector row functions pass the pixels left after their
 * last full block to repeat_plain.
 */
#include "baselines.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mervalo::bench {
namespace {

const pixel* source_row(const source_image& src, std::ptrdiff_t y) {
    // The pitch is in bytes, so the offset is applied to a char pointer before the cast back to
    // pixels.
    return reinterpret_cast<const pixel*>(reinterpret_cast<const char*>(src.origin()) + y * src.pitch());
}

// The first row of each block row repeats each source pixel `scale` times, the
// other rows copy it.
template <std::ptrdiff_t Scale, class FirstRow>
void nearest_copy(const source_image& src, pixel* dst, std::ptrdiff_t dst_stride, FirstRow first_row) {
    const std::ptrdiff_t width = src.width();
    for (std::ptrdiff_t y = 0; y < std::ptrdiff_t(src.height()); ++y) {
        // dst_stride counts pixels, not bytes. At Scale 3, source row 2 starts at output row 6.
        pixel* first = dst + Scale * y * dst_stride;
        first_row(first, source_row(src, y), width);
        for (std::ptrdiff_t r = 1; r < Scale; ++r)
            std::memcpy(first + r * dst_stride, first, std::size_t(Scale * width) * sizeof(pixel));
    }
}

template <std::ptrdiff_t Scale>
void repeat_plain(pixel* out, const pixel* row, std::ptrdiff_t width) {
    for (std::ptrdiff_t x = 0; x < width; ++x)
        for (std::ptrdiff_t c = 0; c < Scale; ++c) out[Scale * x + c] = row[x];
}

#if defined(__x86_64__)
// Eight source pixels at a time: each repeated twice (or three times) by
// unpacks and permutes, sixteen (or twenty-four) pixels stored.
template <std::ptrdiff_t Scale>
__attribute__((target("avx2"))) void repeat_avx2(pixel* out, const pixel* row, std::ptrdiff_t width) {
    std::ptrdiff_t x = 0;
    // The bound keeps each load inside the row. A width of 20 gives blocks at 0 and 8 and leaves 4
    // pixels for the plain loop.
    for (; x + 8 <= width; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        if constexpr (Scale == 2) {
            // The unpacks work within 128-bit halves: pixels 0 to 7 give low = 0 0 1 1 4 4 5 5 and
            // high = 2 2 3 3 6 6 7 7. The permutes then join the lower halves (0x20) and the upper
            // halves (0x31) to restore the order.
            const __m256i low = _mm256_unpacklo_epi32(v, v), high = _mm256_unpackhi_epi32(v, v);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x), _mm256_permute2x128_si256(low, high, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x + 8), _mm256_permute2x128_si256(low, high, 0x31));
        } else {
            // Output lanes k take source lane k / 3.
            const __m256i first = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2);
            const __m256i second = _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
            const __m256i third = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * x), _mm256_permutevar8x32_epi32(v, first));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * x + 8), _mm256_permutevar8x32_epi32(v, second));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * x + 16), _mm256_permutevar8x32_epi32(v, third));
        }
    }
    repeat_plain<Scale>(out + Scale * x, row + x, width - x);
}

// SSE2 belongs to every x86-64 processor, so this needs no target attribute and serves as the
// fallback.
template <std::ptrdiff_t Scale>
void repeat_sse2(pixel* out, const pixel* row, std::ptrdiff_t width) {
    std::ptrdiff_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        if constexpr (Scale == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi32(v, v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 4), _mm_unpackhi_epi32(v, v));
        } else {
            // _MM_SHUFFLE names the highest lane first, so the three stores hold 0 0 0 1, 1 1 2 2
            // and 2 3 3 3.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 4), _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 8), _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
        }
    }
    repeat_plain<Scale>(out + Scale * x, row + x, width - x);
}

template <std::ptrdiff_t Scale>
void repeat_vector(pixel* out, const pixel* row, std::ptrdiff_t width) {
    // Asked once per Scale, on the first call; repeat_avx2 must not run on a processor without
    // AVX2.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    avx2 ? repeat_avx2<Scale>(out, row, width) : repeat_sse2<Scale>(out, row, width);
}
#else
template <std::ptrdiff_t Scale>
void repeat_vector(pixel* out, const pixel* row, std::ptrdiff_t width) {
    repeat_plain<Scale>(out, row, width);
}
#endif

template <std::ptrdiff_t Scale>
void write(baseline kind, const source_image& src, pixel* dst, std::ptrdiff_t dst_stride) {
    switch (kind) {
        case baseline::plain_copy: nearest_copy<Scale>(src, dst, dst_stride, repeat_plain<Scale>); break;
        case baseline::vector_copy: nearest_copy<Scale>(src, dst, dst_stride, repeat_vector<Scale>); break;
        case baseline::fill:
            // Covers whole strides, including any padding between rows, which the copies leave
            // untouched.
            std::memset(dst, 0x5A, std::size_t(Scale * std::ptrdiff_t(src.height()) * dst_stride) * sizeof(pixel));
            break;
    }
}

}  // namespace

void write_baseline(baseline kind, const source_image& src, pixel* dst, std::ptrdiff_t dst_stride,
                    std::uint32_t scale) {
    // Every scale other than 2 is written as 3, so dst must have room for that.
    scale == 2 ? write<2>(kind, src, dst, dst_stride) : write<3>(kind, src, dst, dst_stride);
}

}  // namespace mervalo::bench
