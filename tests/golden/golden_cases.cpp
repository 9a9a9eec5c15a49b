/*
 * Crosses tables of sizes, contents and layouts into a list of cases, draws the source image of a
 * case, and hashes rendered pixels. A case holds indexes into the tables, which golden_source
 * resolves. Each source gets a fresh generator seeded from the case alone, so its pixels do not
 * depend on which cases were built before.
 */
#include "golden/golden_cases.h"

namespace mervalo::testing {
namespace {

struct size2 {
    std::ptrdiff_t width, height;
};
constexpr size2 sizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 1}, {3, 3}, {5, 7}, {16, 9}, {33, 17}, {67, 5}};

struct layout {
    const char* name;
    std::ptrdiff_t padding;
    bool bottom_up;
};
constexpr layout layouts[] = {{"packed", 0, false}, {"padded", 3, false}, {"bottom-up", 1, true}};

// splitmix64: the same sequence from every compiler and library.
struct generator {
    std::uint64_t state;
    std::uint32_t next() {
        // The state advances before it is mixed, and the result is bits 16 to 47 of the mixed
        // word.
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return std::uint32_t((z ^ (z >> 31)) >> 16);
    }
};

// Few colours, so the equality rules fire; colours a step apart, for the
// similarity tests and the blends' rounding; and whole random words with
// bits 24-31 set, which equality sees and the blends do not.
struct content_kind {
    const char* name;
    pixel (*colour)(generator&);
};
constexpr content_kind contents[] = {
    {"palette",
     [](generator& g) {
         constexpr pixel palette[] = {0x000000, 0xFFFFFF, 0x3060C0, 0xC06030, 0x01000000};
         return palette[g.next() % 5];
     }},
    {"near",
     [](generator& g) {
         const pixel step = g.next();
         // Each channel takes its own two bits of one draw, so it lies between 0x80 and 0x83.
         return pixel(0x808080 + ((step & 3) << 16) + (((step >> 2) & 3) << 8) + ((step >> 4) & 3));
     }},
    {"words", [](generator& g) { return g.next() | (g.next() << 16) | 0x80000000u; }},
};

}  // namespace

std::vector<golden_case> golden_cases() {
    std::vector<golden_case> cases;
    // Recorded digests are looked up by label, so renaming a content or layout orphans them.
    for (const size2 s : sizes)
        for (int c = 0; c < int(std::size(contents)); ++c)
            for (int l = 0; l < int(std::size(layouts)); ++l)
                cases.push_back({std::to_string(s.width) + "x" + std::to_string(s.height) + " " + contents[c].name +
                                     " " + layouts[l].name,
                                 s.width, s.height, c, l});
    return cases;
}

frame golden_source(const golden_case& c) {
    const layout& l = layouts[c.layout];
    frame source(c.width, c.height, 2, l.padding, l.bottom_up);
    // The layout is left out of the seed, so all layouts of an image start the same sequence. The
    // content's index is in it: 5x7 with content 1 gives 5007 * 16 + 1 = 80113, and reordering the
    // contents changes the pixels.
    generator g{std::uint64_t(c.width * 1000 + c.height) * 16 + std::uint64_t(c.content)};
    source.fill([&](std::ptrdiff_t, std::ptrdiff_t) { return contents[c.content].colour(g); });
    return source;
}

std::uint64_t digest(const std::vector<pixel>& pixels) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const pixel p : pixels)
        for (int byte = 0; byte < 4; ++byte) hash = (hash ^ ((p >> (8 * byte)) & 0xFF)) * 0x100000001B3ull;
    return hash;
}

}  // namespace mervalo::testing
