/*
 * Compares mervalo_render with a plain model of the same filter, once for each filter_case the
 * suite is given. allowed first drops the sizes below the filter's minimum; random sources are
 * then rendered and the block is compared with what f.reference computes from the same pixels. The
 * second test lays source and destination among guard pages, so a stray access crashes instead of
 * giving a wrong pixel. The third checks that a frame without area leaves the destination's marker
 * alone. Generators are seeded from the filter's id, so a failure repeats with the same build.
 */
#include "support/conformance.h"

#include <algorithm>
#include <cctype>

#include "mervalo.h"

namespace mervalo::testing {

// The scale sizes the canvas but is not passed on to mervalo_render, so it must be the filter's
// own. Pixels the filter skips keep the marker and show up in a comparison.
canvas render(std::uint32_t id, std::ptrdiff_t scale, const frame& source, std::ptrdiff_t padding) {
    canvas out(scale * source.width(), scale * source.height(), padding);
    mervalo_render(id, out.origin(), out.pitch(), source.origin(), source.pitch(),
                   std::uint32_t(source.width()), std::uint32_t(source.height()));
    return out;
}

std::string case_name(const ::testing::TestParamInfo<filter_case>& info) {
    std::string name = info.param.filter().name;
    // GoogleTest accepts letters, digits and underscores in a test name, so "Super 2xSaI" becomes
    // "Super_2xSaI". The cast is needed because isalnum is undefined for negative char values.
    std::replace_if(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
    return name;
}

namespace {

struct size2 {
    std::ptrdiff_t width, height;
};

// Works on its own copy of the list. A minimum of 2x2 keeps {2, 5} and drops {1, 6}, since both
// sides must reach it.
std::vector<size2> allowed(const filter_case& f, std::vector<size2> sizes) {
    const source_size minimum = f.filter().minimum;
    std::erase_if(sizes, [&](size2 s) {
        return s.width < std::ptrdiff_t(minimum.width) || s.height < std::ptrdiff_t(minimum.height);
    });
    return sizes;
}

TEST_P(FilterConformance, MatchesTheReferenceOnRandomImages) {
    const filter_case& f = GetParam();
    std::mt19937 rng(f.id * 7919u);
    const auto sizes = allowed(f, {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {2, 5}, {5, 2}, {3, 3},
                                   {4, 7}, {7, 4}, {16, 9}, {33, 17}});
    for (const size2 s : sizes) {
        for (const content kind : all_contents) {
            for (int round = 0; round < 2; ++round) {
                // Padding of 0 to 3 pixels and a coin toss for bottom-up rows give pitches that
                // differ from the width and may be negative.
                frame source(s.width, s.height, widest_margin, std::ptrdiff_t(rng() % 4), rng() % 2 == 1);
                fill_random(source, kind, rng);
                const canvas out = render(f.id, f.scale(), source, std::ptrdiff_t(rng() % 4));
                const std::vector<pixel> expected = f.reference(source);
                const std::vector<pixel> actual = out.pixels();
                ASSERT_EQ(expected, actual) << s.width << "x" << s.height << " " << to_string(kind)
                                            << ", pitch " << source.pitch() << ": "
                                            << first_difference(expected, actual, f.scale() * s.width);
                ASSERT_TRUE(out.padding_untouched()) << s.width << "x" << s.height;
            }
        }
    }
}

TEST_P(FilterConformance, TouchesOnlyItsSourceRegionAndItsBlock) {
    MERVALO_REQUIRE_GUARD_PAGES();
    const filter_case& f = GetParam();
    std::mt19937 rng(f.id);
    const auto sizes = allowed(f, {{0, 0}, {0, 3}, {3, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2},
                                   {1, 3}, {3, 1}, {3, 4}, {5, 3}});
    for (const size2 s : sizes) {
        const std::vector<row_span> reads = source_reads(f.filter(), s.width, s.height);
        const std::vector<row_span> writes = block_spans(f.scale() * s.width, f.scale() * s.height);
        // An empty frame has no spans, yet guarded_layouts still returns one anchor, so the filter
        // is called once with no accessible page at all.
        for (const anchor source_layout : guarded_layouts(reads)) {
            for (const anchor target_layout : guarded_layouts(writes)) {
                // The reference may read anywhere in this frame's margin. The guarded copy
                // receives just the listed spans, because a store outside them could hit an
                // inaccessible page.
                frame model(s.width, s.height, widest_margin);
                fill_random(model, content::few_colours, rng);
                guarded_image source(reads, source_layout);
                for (const row_span& span : reads)
                    for (std::ptrdiff_t x = span.first; x < span.end; ++x)
                        source.at(x, span.row) = model.at(x, span.row);
                // Must follow the copy above, whose stores would fault on read-only pages.
                source.make_read_only();
                guarded_image target(writes, target_layout);
                mervalo_render(f.id, target.origin(), target.pitch(), source.origin(), source.pitch(),
                               std::uint32_t(s.width), std::uint32_t(s.height));
                std::vector<pixel> actual;
                for (const row_span& span : writes)
                    for (std::ptrdiff_t x = span.first; x < span.end; ++x) actual.push_back(target.at(x, span.row));
                ASSERT_EQ(f.reference(model), actual) << s.width << "x" << s.height;
            }
        }
    }
}

TEST_P(FilterConformance, EmptyFramesWriteNothing) {
    const filter_case& f = GetParam();
    for (const size2 s : allowed(f, {{0, 0}, {0, 4}, {4, 0}})) {
        frame source(s.width, s.height);
        // Room for a 4x4 image although the source has no area, so a filter that looks at just one
        // of the two dimensions leaves a trace.
        canvas out(4 * f.scale(), 4 * f.scale());
        mervalo_render(f.id, out.origin(), out.pitch(), source.origin(), source.pitch(),
                       std::uint32_t(s.width), std::uint32_t(s.height));
        const std::vector<pixel> written = out.pixels();
        EXPECT_EQ(std::count(written.begin(), written.end(), canvas::marker), std::ptrdiff_t(written.size()))
            << s.width << "x" << s.height;
    }
}

}  // namespace
}  // namespace mervalo::testing
