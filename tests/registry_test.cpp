// The four exports: names, the supported-filters text, sizes and dispatch.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mervalo.h"
#include "registry/filters.h"
#include "support/frame.h"

namespace mervalo::testing {
namespace {

TEST(Registry, SupportedListNamesIdsOneToThirteenInOrder) {
    EXPECT_STREQ(mervalo_supported(),
                 "EPX;EPX Plus;Scale2x;Scale3x;2xSaI;Super 2xSaI;Super Eagle;HQ2x;HQ2xS;HQ3x;HQ3xS;LQ2x;Phosphor3x");
    std::stringstream list(mervalo_supported());
    std::uint32_t id = 1;
    for (std::string name; std::getline(list, name, ';'); ++id) EXPECT_EQ(name, mervalo_name(id)) << id;
    EXPECT_EQ(id, 14u);
}

TEST(Registry, NamesEveryIdAndAnswersNoneOutOfRange) {
    const std::pair<std::uint32_t, const char*> names[] = {
        {0, "None"}, {1, "EPX"}, {7, "Super Eagle"}, {13, "Phosphor3x"}, {14, "None"}, {4294967295u, "None"}};
    for (const auto& [id, name] : names) EXPECT_STREQ(mervalo_name(id), name) << id;
}

TEST(Registry, SizesScaleByTheFilterAndWrapIn32Bits) {
    struct example {
        std::uint32_t id, width, height, out_width, out_height;
    };
    const example examples[] = {
        {4, 10, 7, 30, 21},       {0, 10, 7, 10, 7},          {99, 10, 7, 10, 7},
        {8, 320, 240, 640, 480},  {13, 1, 0, 3, 0},           {3, 0x80000000u, 5, 0, 10},
        {10, 0x55555556u, 1, 2, 3},
    };
    for (const example& e : examples) {
        std::uint32_t w = 12345, h = 12345;
        mervalo_size(e.id, &w, &h, e.width, e.height);
        EXPECT_EQ(w, e.out_width) << e.id;
        EXPECT_EQ(h, e.out_height) << e.id;
    }
}

TEST(Registry, NoneAndOutOfRangeIdsLeaveTheDestinationUntouched) {
    frame source(4, 4);
    source.fill([](std::ptrdiff_t x, std::ptrdiff_t y) { return pixel(x * 16 + y); });
    for (const std::uint32_t id : {0u, 14u, 4294967295u}) {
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
    mervalo_render(1, through_export.origin(), through_export.pitch(), source.origin(), source.pitch(), 5, 3);
    render_epx(source.origin(), source.pitch(), direct.origin(), direct.pitch(), 5, 3);
    EXPECT_EQ(through_export.pixels(), direct.pixels());
}

}  // namespace
}  // namespace mervalo::testing
