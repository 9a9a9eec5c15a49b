// Rendering one image in horizontal bands, exactly as one render, on as many threads as a runner
// has. Nothing here starts a thread: a runner that has them (band_threads.h) is passed in.
#pragma once

#include <cstdint>
#include <functional>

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

// Rows first .. end - 1 of an image.
struct row_span {
    std::uint32_t first, end;
};

// The rows of a `height`-row image that a render of their own, as an image, writes `rows` of exactly
// as the whole render does: `rows` themselves when the filter reads the rows beyond them through the
// margin, and one more on either side within the image when its edge rows stand in for missing ones
// (that render's block rows for those two come out wrong and are left out).
row_span rows_rendered_for(const filter_info& filter, std::uint32_t height, row_span rows);

// The source rows of each band that a render of `filter` over a `width` x `height` image is cut
// into: a band's result is small enough to stay in cache for the work after the filter (the alpha,
// the encoding), and tall enough that the rows rendered again at its edges cost little. It depends
// on the image and the filter alone, so that a result is cut alike on any number of workers.
std::uint32_t band_rows(const filter_info& filter, std::uint64_t width, std::uint32_t height);

}  // namespace mervalo::tool
