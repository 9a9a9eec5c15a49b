// The four exports: names, the supported-filters text, sizes and dispatch; and
// the source positions the registry's margins name.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "mervalo.h"
#include "registry/filters.h"
#include "registry/registry.h"
#include "support/frame.h"
#include "support/regions.h"

namespace mervalo::testing {
namespace {

// The text itself is checked against the header when the library compiles.
TEST(Registry, SupportedListNamesEveryIdFromOneInOrder) {
    std::stringstream list(mervalo_supported());
    // Ids count from 1 because the list leaves out id 0, "None".
    std::uint32_t id = 1;
    for (std::string name; std::getline(list, name, ';'); ++id) {
        EXPECT_EQ(name, mervalo_name(id)) << id;
        EXPECT_EQ(name, mervalo_facts_of(id).name) << id;
    }
    // The loop leaves id one past the last listed filter, so this holds only if
    // MERVALO_FILTER_COUNT counts id 0 as well.
    EXPECT_EQ(id, std::uint32_t{MERVALO_FILTER_COUNT});
}

TEST(Registry, NamesEveryIdAndAnswersNoneOutOfRange) {
    // MERVALO_FILTER_COUNT is the first id past the table and 4294967295 the largest a 32-bit id
    // can hold, so both ends of the invalid range are tried.
    const std::pair<std::uint32_t, const char*> names[] = {
        {0, "None"},     {1, "EPX"}, {7, "Super Eagle"}, {filter_id::phosphor3x, "Phosphor3x"}, {MERVALO_FILTER_COUNT, "None"},
        {4294967295u, "None"}};
    for (const auto& [id, name] : names) EXPECT_STREQ(mervalo_name(id), name) << id;
}

TEST(Registry, SizesScaleByTheFilterAndWrapIn32Bits) {
    struct example {
        std::uint32_t id, width, height, out_width, out_height;
    };
    // Ids 0 and 99 keep the size. The wrapping cases work modulo 2^32: id 3 doubles 0x80000000 to
    // 2^32, which leaves 0, and id 10 triples 0x55555556 to 0x100000002, which leaves 2.
    const example examples[] = {
        {4, 10, 7, 30, 21},       {0, 10, 7, 10, 7},          {99, 10, 7, 10, 7},
        {8, 320, 240, 640, 480},  {filter_id::phosphor3x, 1, 0, 3, 0},           {3, 0x80000000u, 5, 0, 10},
        {10, 0x55555556u, 1, 2, 3},
    };
    for (const example& e : examples) {
        // No example expects 12345, so an output that mervalo_size fails to write shows as a
        // mismatch.
        std::uint32_t w = 12345, h = 12345;
        mervalo_size(e.id, &w, &h, e.width, e.height);
        EXPECT_EQ(w, e.out_width) << e.id;
        EXPECT_EQ(h, e.out_height) << e.id;
    }
}

TEST(Registry, NoneAndOutOfRangeIdsLeaveTheDestinationUntouched) {
    frame source(4, 4);
    source.fill([](std::ptrdiff_t x, std::ptrdiff_t y) { return pixel(x * 16 + y); });
    for (const std::uint32_t id : {0u, std::uint32_t{MERVALO_FILTER_COUNT}, 4294967295u}) {
        // 12 x 12 holds the 4 x 4 source at scale 3, so a filter run by mistake at up to that
        // scale would still write inside the canvas, where the marker check sees it.
        canvas out(12, 12);
        mervalo_render(id, out.origin(), out.pitch(), source.origin(), source.pitch(), 4, 4);
        for (const pixel p : out.pixels()) ASSERT_EQ(p, canvas::marker) << id;
    }
}

TEST(Registry, RenderForwardsItsArgumentsToTheFrameFunction) {
    frame source(5, 3, 2, 3);
    std::mt19937 rng(1);
    fill_random(source, content::few_colours, rng);
    canvas through_export(10, 6, 2), direct(10, 6, 2);
    // The export takes the destination before the source, while render_epx takes the source first.
    // The unequal sides, 5 and 3, make a swap of width and height visible.
    mervalo_render(1, through_export.origin(), through_export.pitch(), source.origin(), source.pitch(), 5, 3);
    render_epx(source.origin(), source.pitch(), direct.origin(), direct.pitch(), 5, 3);
    EXPECT_EQ(through_export.pixels(), direct.pixels());
}

// The positions the header documents for each margin shape, on a 3 x 2 image.
TEST(Registry, MarginsNameTheDocumentedSourcePositions) {
    using spans = std::vector<std::tuple<std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t>>;  // row, first, end
    // Each end is exclusive, and rows and columns count from the image's top left pixel. For EPX,
    // {0, -1, 4} is row 0 from column -1 to 3, one column beyond either side of the image.
    const std::pair<std::uint32_t, spans> cases[] = {
        {0, {}},                                                                    // None reads nothing
        {10, {{0, 0, 3}, {1, 0, 3}}},                                               // HQ3x: the image
        {1, {{-1, 0, 3}, {0, -1, 4}, {1, -1, 4}, {2, 0, 3}}},                       // EPX: no corner
        {2, {{-2, 0, 3}, {-1, -1, 4}, {0, -2, 5}, {1, -2, 5}, {2, -1, 4}, {3, 0, 3}}},  // EPX Plus
        {5, {{-1, -1, 5}, {0, -1, 5}, {1, -1, 5}, {2, -1, 5}, {3, -1, 4}}},         // 2xSaI: not (4, 3)
        {6, {{-1, -1, 5}, {0, -1, 5}, {1, -1, 5}, {2, -1, 5}, {3, -1, 5}}},         // Super 2xSaI
        {7, {{-1, 0, 4}, {0, -1, 5}, {1, -1, 5}, {2, -1, 5}, {3, 0, 4}}},           // Super Eagle: no corner
        {9, {{0, -1, 4}, {1, -1, 4}}},                                              // HQ2xS: columns only
    };
    for (const auto& [id, expected] : cases) {
        spans actual;
        // The vectors compare element by element, so the spans must also come in the order listed,
        // top row first.
        for (const row_span& s : source_reads(filter_table[id], 3, 2)) actual.emplace_back(s.row, s.first, s.end);
        EXPECT_EQ(actual, expected) << mervalo_name(id);
    }
    // An image without columns reads nothing, not even the margin rows EPX has above and below.
    EXPECT_TRUE(source_reads(filter_table[1], 0, 2).empty());
}

}  // namespace
}  // namespace mervalo::testing
