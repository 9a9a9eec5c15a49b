// mervalo for C++20 hosts that link the library: views over the host's
// buffers that carry their bounds, a size query that reports overflow, and a
// render that checks the buffer contract of mervalo.h before calling it.
//
//     const auto filter = mervalo::find_filter("HQ2x");          // std::optional
//     const mervalo::framed_source src{pixels, stride, 2, 2, w, h}; // a margin of 2
//     const auto size = mervalo::destination_size(*filter, w, h);
//     std::vector<std::uint32_t> out(std::size_t{size->width} * size->height);
//     mervalo::render(*filter, {out, size->width, size->width, size->height}, src);
//
// Nothing here allocates, throws or keeps state; every check is a comparison
// of sizes, and a render that would break the contract returns a status
// instead. The margin a filter reads is its own to know: the render takes it
// from mervalo_facts_of, so the host only says how much frame it has.
#ifndef MERVALO_HPP
#define MERVALO_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "mervalo.h"

namespace mervalo {

// One filter of the library, by id, with its facts.
class filter {
public:
    constexpr explicit filter(std::uint32_t id) : id_(id < MERVALO_FILTER_COUNT ? id : 0) {}

    constexpr std::uint32_t id() const { return id_; }
    constexpr mervalo_facts facts() const { return mervalo_facts_of(id_); }
    constexpr std::string_view name() const { return facts().name; }
    constexpr std::uint32_t scale() const { return facts().scale; }

    friend constexpr bool operator==(filter, filter) = default;

private:
    std::uint32_t id_;
};

namespace detail {
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}
}  // namespace detail

// The filter called `name` ("HQ2x", or "hq2x": case does not matter); none
// for an unknown name and for "None", which renders nothing.
constexpr std::optional<filter> find_filter(std::string_view name) {
    for (std::uint32_t id = 1; id < MERVALO_FILTER_COUNT; ++id)
        if (detail::same_name(mervalo_facts_of(id).name, name)) return filter{id};
    return std::nullopt;
}

struct extent {
    std::uint32_t width, height;
    friend constexpr bool operator==(extent, extent) = default;
};

// The destination size of `filter` on a width x height source; none where it
// or its row in bytes does not fit the 32-bit sizes and pitches of the C ABI.
constexpr std::optional<extent> destination_size(filter f, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t w = std::uint64_t{width} * f.scale(), h = std::uint64_t{height} * f.scale();
    if (w > UINT32_MAX || h > UINT32_MAX || 4 * w > INT32_MAX) return std::nullopt;
    return extent{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

// A source image inside a larger buffer of rows `stride` pixels apart. The
// image's top-left pixel is at column `left` of row `top`; the pixels around
// it (up to the buffer's edges) are the frame a filter's margin reads.
struct framed_source {
    std::span<const std::uint32_t> pixels;
    std::size_t stride;
    std::uint32_t left, top;
    std::uint32_t width, height;
};

// A destination of rows `stride` pixels apart; the render writes its
// top-left width x height block and nothing else.
struct destination {
    std::span<std::uint32_t> pixels;
    std::size_t stride;
    std::uint32_t width, height;
};

enum class status {
    ok,
    no_filter,             // "None": nothing to render
    below_minimum_size,    // the source is smaller than the filter takes
    margin_outside_buffer, // the filter reads frame pixels the buffer does not have
    wrong_destination,     // not the filter's size, or not inside its buffer
    too_large,             // a size or pitch beyond the C ABI's 32-bit arithmetic
    overlapping,           // source and destination share memory
    small_scratch,         // fewer scratch pixels than band_scratch asks
};

// The scratch pixels render_band needs for a source `width` pixels wide.
constexpr std::size_t band_scratch(filter f, std::uint32_t width) { return mervalo_band_scratch(f.id(), width); }

namespace detail {
// Rows [first, first + rows) of `stride`-pixel rows, `columns` wide, lie in a span of `size` pixels.
constexpr bool rows_fit(std::size_t size, std::size_t stride, std::size_t columns, std::size_t first,
                        std::size_t rows) {
    if (rows == 0 || columns == 0) return true;
    if (columns > stride) return false;
    const std::size_t last = first + rows - 1;
    return last < size / stride || (last == size / stride && columns <= size % stride);
}

constexpr bool pitch_fits(std::size_t stride) { return stride <= INT32_MAX / 4; }

constexpr status check_source(filter f, const framed_source& src) {
    const mervalo_facts facts = f.facts();
    if (f.id() == 0) return status::no_filter;
    if (src.width == 0 || src.height == 0) return status::ok;
    if (src.width < facts.min_width || src.height < facts.min_height) return status::below_minimum_size;
    if (!pitch_fits(src.stride)) return status::too_large;
    if (facts.margin_left > src.left || facts.margin_above > src.top) return status::margin_outside_buffer;
    const std::size_t columns = std::size_t{src.left} + src.width + facts.margin_right;
    const std::size_t rows = std::size_t{src.height} + facts.margin_above + facts.margin_below;
    if (!rows_fit(src.pixels.size(), src.stride, columns, src.top - facts.margin_above, rows))
        return status::margin_outside_buffer;
    return status::ok;
}

constexpr status check_destination(filter f, const destination& dst, const framed_source& src) {
    const std::optional<extent> size = destination_size(f, src.width, src.height);
    if (!size) return status::too_large;
    if (dst.width != size->width || dst.height != size->height) return status::wrong_destination;
    if (!pitch_fits(dst.stride)) return status::too_large;
    if (!rows_fit(dst.pixels.size(), dst.stride, dst.width, 0, dst.height)) return status::wrong_destination;
    return status::ok;
}

inline bool overlapping(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
    const std::less<const std::uint32_t*> before;
    return !a.empty() && !b.empty() && before(a.data(), b.data() + b.size()) && before(b.data(), a.data() + a.size());
}

inline status check(filter f, const destination& dst, const framed_source& src) {
    if (const status s = check_source(f, src); s != status::ok) return s;
    if (const status s = check_destination(f, dst, src); s != status::ok) return s;
    if (overlapping(dst.pixels, src.pixels)) return status::overlapping;
    return status::ok;
}

inline const std::uint32_t* origin(const framed_source& src) {
    return src.pixels.data() + src.top * src.stride + src.left;
}

constexpr std::int32_t pitch_of(std::size_t stride) { return static_cast<std::int32_t>(stride * 4); }
}  // namespace detail

// Renders `src` into `dst` with `f` through the linked mervalo_render, after
// checking every part of the buffer contract; on any other status nothing is
// written. A source of width or height 0 renders nothing and is ok.
inline status render(filter f, const destination& dst, const framed_source& src) {
    if (const status s = detail::check(f, dst, src); s != status::ok) return s;
    if (src.width == 0 || src.height == 0) return status::ok;
    mervalo_render(f.id(), dst.pixels.data(), detail::pitch_of(dst.stride), detail::origin(src),
                   detail::pitch_of(src.stride), src.width, src.height);
    return status::ok;
}

// Renders source rows [first, first + count) of `src` into their block rows
// of `dst` exactly as the whole render writes them, using `scratch` (at least
// band_scratch(f, src.width) pixels, one per thread). Bands of one image may
// render at once on different threads.
inline status render_band(filter f, const destination& dst, const framed_source& src, std::uint32_t first,
                          std::uint32_t count, std::span<std::uint32_t> scratch) {
    if (const status s = detail::check(f, dst, src); s != status::ok) return s;
    if (first > src.height || count > src.height - first) return status::wrong_destination;
    if (scratch.size() < band_scratch(f, src.width)) return status::small_scratch;
    if (detail::overlapping(scratch, dst.pixels) || detail::overlapping(scratch, src.pixels))
        return status::overlapping;
    if (src.width == 0 || count == 0) return status::ok;
    mervalo_render_band(&mervalo_render, f.id(), dst.pixels.data(), detail::pitch_of(dst.stride),
                        detail::origin(src), detail::pitch_of(src.stride), src.width, src.height, first, count,
                        scratch.data());
    return status::ok;
}

}  // namespace mervalo

#endif  // MERVALO_HPP
