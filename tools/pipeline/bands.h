// Rendering one image in horizontal bands, exactly as one render, on as many threads as a runner has.
// Nothing here starts a thread: a runner that has them (band_threads.h) is passed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "plugin.h"

namespace mervalo::tool {

// Runs `count` tasks and returns when all are done. A task gets its index and the worker it runs on
// (0 .. workers() - 1); tasks on one worker run one after another.
class band_runner {
public:
    using task = std::function<void(std::uint32_t index, std::uint32_t worker)>;

    virtual ~band_runner() = default;
    virtual std::uint32_t workers() const { return 1; }
    // This base runs every task in turn on the calling thread.
    virtual void run(std::uint32_t count, const task& work) {
        for (std::uint32_t index = 0; index < count; ++index) work(index, 0);
    }
};

// The runner without threads.
band_runner& inline_bands();

// Source rows first .. end - 1 of an image.
struct row_span {
    std::uint32_t first, end;
};

// The rows of a `height`-row image that a render of their own, as an image, writes `rows` of exactly
// as the whole render does: `rows` themselves when the filter reads the rows beyond them through the
// margin, and one more on either side within the image when its edge rows stand in for missing ones
// (that render's block rows for those two come out wrong and are left out).
row_span rows_rendered_for(const filter_info& filter, std::uint32_t height, row_span rows);

// The bands a width x height render with `filter` is split into: a few per worker, and when
// `sized_for_cache`, small enough besides that a band's output is still in cache when the work that
// follows its render (alpha, a crop, the output format) reaches it. Band k renders exactly the rows
// the whole render writes there.
class band_plan {
public:
    band_plan(const filter_info& filter, std::uint32_t width, std::uint32_t height, std::uint32_t workers,
              bool sized_for_cache);

    std::uint32_t count() const { return count_; }
    // Source rows first(k) .. first(k + 1) - 1.
    std::uint32_t first(std::uint32_t k) const {
        return static_cast<std::uint32_t>(std::uint64_t{height_} * k / count_);
    }

    // Renders band k of the whole image's source into the whole image's destination, on `worker`:
    // each worker has scratch of its own.
    void render(const plugin& filters, std::uint32_t k, std::uint32_t worker, std::uint32_t* dst,
                std::int32_t dst_pitch, const std::uint32_t* src, std::int32_t src_pitch);

    // The scratch bytes each worker holds for `filter` on rows of `width` pixels.
    static std::uint64_t scratch_bytes(const filter_info& filter, std::uint64_t width);

private:
    std::uint32_t id_, width_, height_, count_;
    std::size_t scratch_pixels_;
    std::vector<std::uint32_t> scratch_;
};

}  // namespace mervalo::tool
