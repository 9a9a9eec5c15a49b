// What a filter's time is measured against: writing the same output with no
// decision at all. A nearest-neighbour copy of the same scale, as a plain loop
// and with vector stores (the faster of the two is the ratios' baseline), and
// a fill of the output, the floor of the stores alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources.h"

namespace mervalo::bench {

enum class baseline { plain_copy, vector_copy, fill };

// Writes scale*width x scale*height pixels of `src` at dst, dst_stride pixels
// between rows.
void write_baseline(baseline kind, const source_image& src, pixel* dst, std::ptrdiff_t dst_stride,
                    std::uint32_t scale);

}  // namespace mervalo::bench
