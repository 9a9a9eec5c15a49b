// Images laid out among inaccessible pages, so that a filter that reads or
// writes one pixel beyond what it may touch crashes at once.
//
// Every row gets its own pages, with at least one inaccessible page between
// rows and around the image. Page protection is page-granular, so one layout
// enforces exactly only the bound that it aligns with a page boundary (the
// left or the right end of one row's span); guarded_layouts() lists the
// layouts that together enforce every row's bound on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Page protection is what makes the guards; WebAssembly has none, and a test
// that relies on guards starts with this, to be skipped there saying why.
#if defined(__wasm__)
#define MERVALO_REQUIRE_GUARD_PAGES() GTEST_SKIP() << "WebAssembly has no page protection for guard pages"
#else
#define MERVALO_REQUIRE_GUARD_PAGES() static_cast<void>(0)
#endif

namespace mervalo::testing {

enum class page_access { none, read, read_write };

// The columns [first, end) of one row that may be touched. Rows not listed
// may not be touched at all.
struct row_span {
    std::ptrdiff_t row;
    std::ptrdiff_t first;
    std::ptrdiff_t end;
};

enum class side { left, right };

// Which row's bound lands on a page boundary, and on which side.
struct anchor {
    std::size_t span_index;
    side edge;
};

class guarded_image {
public:
    // Maps the image with `spans` accessible (read-write while it is filled).
    // `pitch_padding` bytes (a multiple of 4) lengthen the pitch beyond whole
    // pages; the anchored bound then stays exact in the anchored row.
    guarded_image(std::vector<row_span> spans, anchor where, std::ptrdiff_t pitch_padding = 0);
    ~guarded_image();
    guarded_image(const guarded_image&) = delete;
    guarded_image& operator=(const guarded_image&) = delete;

    // Address of pixel (0, 0) and the distance between rows in bytes.
    std::uint32_t* origin() const { return origin_; }
    std::int32_t pitch() const { return pitch_; }
    std::uint32_t& at(std::ptrdiff_t x, std::ptrdiff_t y) const;

    // Turns the accessible spans read-only, as a source.
    void make_read_only() const;

private:
    void protect(page_access protection) const;

    std::vector<row_span> spans_;
    char* mapping_ = nullptr;
    std::size_t mapping_size_ = 0;
    std::uint32_t* origin_ = nullptr;
    std::int32_t pitch_ = 0;
};

// Anchors that, taken together, make every bound of every span exact: one per
// side and distinct bound value.
std::vector<anchor> guarded_layouts(const std::vector<row_span>& spans);

// The spans of a width x height block with nothing around it.
std::vector<row_span> block_spans(std::ptrdiff_t width, std::ptrdiff_t height);

}  // namespace mervalo::testing
