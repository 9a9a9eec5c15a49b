// mervalo.hpp: its render equals the C call wherever the buffers hold what
// the filter reads, refuses every buffer that does not, and its bands equal
// the whole render.
#include <gtest/gtest.h>

#include <mervalo.hpp>

#include <random>
#include <vector>

namespace {

// Checked while compiling, so the lookup, the name and the size calculation must all stay
// constexpr. The lookup ignores case here and returns the filter under its own spelling.
static_assert(mervalo::find_filter("hq3x")->name() == "HQ3x");
static_assert(!mervalo::find_filter("None") && !mervalo::find_filter("HQ9x"));
static_assert(mervalo::destination_size(*mervalo::find_filter("HQ3x"), 5, 7) == mervalo::extent{15, 21});
// Twice 2^28 pixels of 4 bytes is 2^31 bytes, one more than the signed 32-bit pitch of the C call
// can hold.
static_assert(!mervalo::destination_size(*mervalo::find_filter("HQ2x"), 1u << 28, 1));  // a row of 2 GiB
// Here the row is short, but twice 2^31 rows is 2^32, which no longer fits the 32-bit height.
static_assert(!mervalo::destination_size(*mervalo::find_filter("HQ2x"), 1, 1u << 31));

// A width x height image inside a buffer with exactly the frame `f` reads
// around it, plus `extra` pixels on every side; the frame repeats nothing in
// particular, it is random like the image.
struct tight_frame {
    // With `extra` 0 the margins end exactly at the buffer's edges, so moving the image by one
    // pixel or dropping the last one breaks the contract.
    tight_frame(mervalo::filter f, std::uint32_t width, std::uint32_t height, std::uint32_t extra, std::mt19937& rng)
        : facts(f.facts()),
          stride(facts.margin_left + width + facts.margin_right + 2 * extra),
          pixels(stride * (facts.margin_above + height + facts.margin_below + 2 * extra)) {
        for (std::uint32_t& p : pixels) p = rng() & 0x00FFFFFF;
        // The source is a view of `pixels`, with its first image pixel at index top * stride +
        // left. A copy of this struct would still view the buffer of the struct it was copied
        // from.
        source = {pixels, stride, facts.margin_left + extra, facts.margin_above + extra, width, height};
    }
    // Members are initialised in declaration order: `stride` needs `facts`, `pixels` needs both,
    // so keep this order.
    mervalo_facts facts;
    std::size_t stride;
    std::vector<std::uint32_t> pixels;
    mervalo::framed_source source;
};

// A destination without row padding, filled with a marker value so that pixels left unwritten
// stand out in a comparison. `target` views `pixels`, which needs `size` first, so the member
// order matters. The size is dereferenced unchecked: pass only sizes that destination_size
// accepts.
struct result {
    result(mervalo::filter f, std::uint32_t width, std::uint32_t height)
        : size(*mervalo::destination_size(f, width, height)),
          pixels(std::size_t{size.width} * size.height, 0xDEADBEEF),
          target{pixels, size.width, size.width, size.height} {}
    mervalo::extent size;
    std::vector<std::uint32_t> pixels;
    mervalo::destination target;
};

// Starts at 1 because id 0 stands for no filter, which render refuses.
std::vector<mervalo::filter> every_filter() {
    std::vector<mervalo::filter> filters;
    for (std::uint32_t id = 1; id < MERVALO_FILTER_COUNT; ++id) filters.emplace_back(id);
    return filters;
}

TEST(CppHeader, RendersAsTheCallInATightFrameAndInBands) {
    std::mt19937 rng(5);
    for (const mervalo::filter f : every_filter()) {
        const std::uint32_t width = 9, height = 7;
        const tight_frame frame(f, width, height, 0, rng);
        result checked(f, width, height), direct(f, width, height), banded(f, width, height);
        ASSERT_EQ(mervalo::render(f, checked.target, frame.source), mervalo::status::ok) << f.name();

        // The C call takes pitches in bytes, the C++ structs strides in pixels, hence the factor
        // 4.
        mervalo_render(f.id(), direct.pixels.data(), std::int32_t(4 * direct.size.width),
                       frame.pixels.data() + frame.source.top * frame.stride + frame.source.left,
                       std::int32_t(4 * frame.stride), width, height);
        EXPECT_EQ(checked.pixels, direct.pixels) << f.name();

        std::vector<std::uint32_t> scratch(mervalo::band_scratch(f, width));
        // Bands count source rows: row 0, rows 1 to 3 and rows 4 to 6 cover the height of 7 once.
        // One scratch buffer serves them in turn.
        for (const auto& [first, count] : {std::pair{0u, 1u}, {1u, 3u}, {4u, 3u}})
            ASSERT_EQ(mervalo::render_band(f, banded.target, frame.source, first, count, scratch), mervalo::status::ok);
        EXPECT_EQ(banded.pixels, direct.pixels) << f.name();
    }
}

TEST(CppHeader, RefusesWhatBreaksTheContractAndWritesNothing) {
    std::mt19937 rng(6);
    const mervalo::filter epx_plus = *mervalo::find_filter("EPX Plus"), scale2x = *mervalo::find_filter("Scale2x");
    using mervalo::status;
    struct refusal {
        const char* what;
        mervalo::filter f;
        // A plain function pointer, so the lambdas below cannot capture; each changes only the
        // descriptions of the buffers.
        void (*spoil)(mervalo::framed_source&, mervalo::destination&);
        status expected;
    };
    // Each entry spoils one thing in a valid 6 x 5 call. For the destination stride, Scale2x gives
    // 12 x 10 = 120 pixels; at stride 13 the last row would end at 9 * 13 + 12 = 129. For the
    // pitch, 2^30 pixels make 2^32 bytes.
    const refusal refusals[] = {
        {"no filter", mervalo::filter{0}, [](auto&, auto&) {}, status::no_filter},
        {"one column of the left margin missing", epx_plus, [](auto& s, auto&) { --s.left; }, status::margin_outside_buffer},
        {"one row of the top margin missing", epx_plus, [](auto& s, auto&) { --s.top; }, status::margin_outside_buffer},
        {"right margin past the row", epx_plus, [](auto& s, auto&) { ++s.left; }, status::margin_outside_buffer},
        {"bottom margin past the buffer", epx_plus, [](auto& s, auto&) { ++s.top; }, status::margin_outside_buffer},
        {"last pixel missing", epx_plus, [](auto& s, auto&) { s.pixels = s.pixels.first(s.pixels.size() - 1); },
         status::margin_outside_buffer},
        {"below the minimum size", scale2x, [](auto& s, auto&) { s.width = 1; }, status::below_minimum_size},
        {"destination of another size", scale2x, [](auto&, auto& d) { --d.width; }, status::wrong_destination},
        {"destination row past its buffer", scale2x, [](auto&, auto& d) { d.stride += 1; }, status::wrong_destination},
        {"pitch beyond 32 bits", scale2x, [](auto& s, auto&) { s.stride = std::size_t{1} << 30; }, status::too_large},
        {"destination over the source", scale2x,
         [](auto& s, auto& d) { d.pixels = {const_cast<std::uint32_t*>(s.pixels.data()), d.pixels.size()}; },
         status::overlapping},
    };
    for (const refusal& r : refusals) {
        tight_frame frame(r.f, 6, 5, 0, rng);
        result out(r.f, 6, 5);
        r.spoil(frame.source, out.target);
        // Taken after the spoiling, so any difference found below comes from the render.
        const std::vector<std::uint32_t> before = out.pixels;
        EXPECT_EQ(mervalo::render(r.f, out.target, frame.source), r.expected) << r.what;
        EXPECT_EQ(out.pixels, before) << r.what;
    }
}

TEST(CppHeader, RefusesBandsOutsideTheImageAndShortScratch) {
    std::mt19937 rng(7);
    const mervalo::filter hq2x = *mervalo::find_filter("HQ2x");
    const tight_frame frame(hq2x, 8, 6, 1, rng);
    result out(hq2x, 8, 6);
    std::vector<std::uint32_t> scratch(mervalo::band_scratch(hq2x, 8));
    using mervalo::status;
    // Rows 5 and 6 are asked for, but the image ends at row 5.
    EXPECT_EQ(mervalo::render_band(hq2x, out.target, frame.source, 5, 2, scratch), status::wrong_destination);
    // An empty band is still refused when it starts beyond the end, 7 > 6.
    EXPECT_EQ(mervalo::render_band(hq2x, out.target, frame.source, 7, 0, scratch), status::wrong_destination);
    EXPECT_EQ(mervalo::render_band(hq2x, out.target, frame.source, 0, 6, std::span(scratch).first(scratch.size() - 1)),
              status::small_scratch);
    EXPECT_EQ(mervalo::render_band(hq2x, out.target, frame.source, 0, 6, out.pixels), status::overlapping);
    // Starting exactly at the height with no rows is a valid empty band.
    EXPECT_EQ(mervalo::render_band(hq2x, out.target, frame.source, 6, 0, scratch), status::ok);
}

}  // namespace
