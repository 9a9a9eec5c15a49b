// The fixed images whose renders the golden digests record: every size,
// content and layout below, generated the same on every platform (by a
// generator of its own, not the standard library's distributions, whose
// results differ between implementations).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/frame.h"

namespace mervalo::testing {

struct golden_case {
    std::string label;  // e.g. "5x7 palette padded"
    std::ptrdiff_t width, height;
    int content;  // index into the content kinds
    int layout;   // index into the layouts
};

std::vector<golden_case> golden_cases();

// The source of a case, its margin of two pixels included.
frame golden_source(const golden_case& c);

// FNV-1a over the pixels' bytes, low byte first.
std::uint64_t digest(const std::vector<pixel>& pixels);

// One recorded render.
struct golden_digest {
    std::uint32_t id;
    const char* label;
    std::uint64_t digest;
};

}  // namespace mervalo::testing
