// Every filter renders the golden cases to the digests the plain models gave
// when the file was written: one result on every platform, instruction set
// and build.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "golden/golden_cases.h"
#include "mervalo.h"
#include "reference/models.h"

namespace mervalo::testing {
namespace {

constexpr golden_digest golden_digests[] = {
#include "golden/digests.inc"
};

struct render {
    std::uint64_t digest;
    bool padding_untouched;
};

render library_render(std::uint32_t id, const frame& source) {
    const std::ptrdiff_t scale = filter_table[id].scale;
    canvas out(scale * source.width(), scale * source.height(), 2);
    mervalo_render(id, out.origin(), out.pitch(), source.origin(), source.pitch(), std::uint32_t(source.width()),
                   std::uint32_t(source.height()));
    return {digest(out.pixels()), out.padding_untouched()};
}

TEST(Golden, EveryFilterRendersTheRecordedDigests) {
    std::map<std::string, golden_case> cases;
    for (const golden_case& c : golden_cases()) cases.emplace(c.label, c);
    for (const golden_digest& g : golden_digests) {
        const auto c = cases.find(g.label);
        ASSERT_NE(c, cases.end()) << "no case " << g.label;
        const render r = library_render(g.id, golden_source(c->second));
        EXPECT_EQ(r.digest, g.digest) << filter_table[g.id].name << ", " << g.label;
        EXPECT_TRUE(r.padding_untouched) << filter_table[g.id].name << ", " << g.label;
    }
}

// The file still says what the models give: a model changed without the
// file being written again shows here, before it shows as a filter fault.
TEST(Golden, TheModelsStillGiveTheRecordedDigests) {
    std::map<std::string, golden_case> cases;
    for (const golden_case& c : golden_cases()) cases.emplace(c.label, c);
    for (const golden_digest& g : golden_digests)
        EXPECT_EQ(digest(reference_models[g.id](golden_source(cases.at(g.label)))), g.digest)
            << filter_table[g.id].name << ", " << g.label;
}

}  // namespace
}  // namespace mervalo::testing
