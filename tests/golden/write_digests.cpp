// Writes the golden digests from the plain models of the filters:
//     mervalo_golden_digests tests/golden/digests.inc
// Run it when a model or the set of cases changes, and commit the file.
#include <cinttypes>
#include <cstdio>

#include "golden/golden_cases.h"
#include "reference/models.h"

using namespace mervalo::testing;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Digests of every filter's output on the golden cases, from the plain\n"
                      "// models (golden/write_digests.cpp). Generated; do not edit.\n");
    for (std::uint32_t id = 1; id < reference_models.size(); ++id) {
        const mervalo::filter_entry& f = mervalo::filter_table[id];
        for (const golden_case& c : golden_cases()) {
            if (c.width < std::ptrdiff_t(f.minimum.width) || c.height < std::ptrdiff_t(f.minimum.height)) continue;
            const std::uint64_t d = digest(reference_models[id](golden_source(c)));
            std::fprintf(out, "{%" PRIu32 ", \"%s\", 0x%016" PRIx64 "ull},\n", id, c.label.c_str(), d);
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
