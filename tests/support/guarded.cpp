/*
 * Places each row of an image on pages of its own inside a mapping that starts out inaccessible,
 * then opens the pages its spans touch. The constructor takes the bounding box of the spans,
 * derives a pitch and shifts the origin until one chosen bound meets a page boundary. protect
 * walks the spans to open them, and make_read_only repeats that walk once the caller has filled
 * the image. guarded_layouts picks the bounds to align, one layout at a time. A failed mapping or
 * protection change aborts the process.
 */
#include "support/guarded.h"

#if defined(_WIN32)
#include <windows.h>
#elif !defined(__wasm__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>

namespace mervalo::testing {
namespace {

// Pages reserved inaccessible, and their protection changed, by the system's
// own calls. WebAssembly has no page protection: there the pages are plain
// memory and the tests that rely on guards are skipped.

#if defined(_WIN32)
std::ptrdiff_t page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return std::ptrdiff_t(info.dwPageSize);
}
char* map_pages(std::size_t size) { return static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS)); }
// MEM_RELEASE demands a size of 0 and the address that VirtualAlloc returned.
void unmap_pages(char* pages, std::size_t) { VirtualFree(pages, 0, MEM_RELEASE); }
bool protect_pages(char* pages, std::size_t size, page_access a) {
    const DWORD protection = a == page_access::none ? PAGE_NOACCESS : a == page_access::read ? PAGE_READONLY : PAGE_READWRITE;
    DWORD previous;
    return VirtualProtect(pages, size, protection, &previous) != 0;
}
#elif defined(__wasm__)
std::ptrdiff_t page_size() { return 65536; }
char* map_pages(std::size_t size) { return static_cast<char*>(std::calloc(size, 1)); }
void unmap_pages(char* pages, std::size_t) { std::free(pages); }
// Reports success so that protect does not abort where there is nothing to change.
bool protect_pages(char*, std::size_t, page_access) { return true; }
#else
std::ptrdiff_t page_size() { return std::ptrdiff_t(sysconf(_SC_PAGESIZE)); }
char* map_pages(std::size_t size) {
    void* mapping = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, not null; the translation lets the constructor use one
    // check on all platforms.
    return mapping == MAP_FAILED ? nullptr : static_cast<char*>(mapping);
}
void unmap_pages(char* pages, std::size_t size) { munmap(pages, size); }
bool protect_pages(char* pages, std::size_t size, page_access a) {
    const int protection = a == page_access::none ? PROT_NONE : a == page_access::read ? PROT_READ : PROT_READ | PROT_WRITE;
    return mprotect(pages, size, protection) == 0;
}
#endif

// Rounds towards minus infinity, where plain division would round towards zero: -5 with step 4
// gives -8, not -4. The step must be positive.
std::ptrdiff_t round_down(std::ptrdiff_t value, std::ptrdiff_t step) {
    return value >= 0 ? value / step * step : -((-value + step - 1) / step) * step;
}

std::ptrdiff_t round_up(std::ptrdiff_t value, std::ptrdiff_t step) {
    return -round_down(-value, step);
}

}  // namespace

guarded_image::guarded_image(std::vector<row_span> spans, anchor where, std::ptrdiff_t pitch_padding)
    : spans_(std::move(spans)) {
    const std::ptrdiff_t page = page_size();
    // Without spans the box is one pixel, which keeps the mapping from being empty.
    std::ptrdiff_t first_row = 0, last_row = 0, min_column = 0, max_column = 1;
    if (!spans_.empty()) {
        first_row = spans_.front().row, last_row = spans_.front().row;
        min_column = spans_.front().first, max_column = spans_.front().end;
    }
    for (const row_span& s : spans_) {
        first_row = std::min(first_row, s.row), last_row = std::max(last_row, s.row);
        min_column = std::min(min_column, s.first), max_column = std::max(max_column, s.end);
    }
    // A row's pages, the partial pages at both ends and one inaccessible page.
    const std::ptrdiff_t row_bytes = 4 * (max_column - min_column);
    // With 4096-byte pages, a row of 5 pixels takes 20 bytes, rounded up to one page, plus two: a
    // pitch of 12288.
    const std::ptrdiff_t pitch = (round_up(row_bytes, page) / page + 2) * page + pitch_padding;
    const std::ptrdiff_t rows = last_row - first_row + 1 + 2;  // a guard row above and below
    // The two extra pages leave room for the starting offset of one page and for the shift below,
    // which is less than a page.
    mapping_size_ = std::size_t(rows * pitch + 2 * page);
    mapping_ = map_pages(mapping_size_);
    if (mapping_ == nullptr) std::abort();

    // Start of row first_row - 1, then shift so that the anchored bound is on a page boundary.
    std::ptrdiff_t row_base = page - 4 * min_column;
    if (!spans_.empty()) {
        const row_span& a = spans_.at(where.span_index);
        // The bound's offset from row_base, leaving out the whole pages in the pitch, as they do
        // not affect alignment. The padding adds up once per row down to the anchored one.
        const std::ptrdiff_t bound =
            4 * (where.edge == side::left ? a.first : a.end) + (1 + a.row - first_row) * pitch_padding;
        const std::ptrdiff_t misalignment = ((row_base + bound) % page + page) % page;
        // For 5 pixels from column 0, anchored right with 4096-byte pages, base 4096 plus bound 20
        // is 20 past a boundary. Shifting by 4076 puts the end of the row at 8192.
        row_base += misalignment == 0 ? 0 : page - misalignment;
    }
    char* origin = mapping_ + row_base + (1 - first_row) * pitch;
    origin_ = reinterpret_cast<std::uint32_t*>(origin);
    pitch_ = std::int32_t(pitch);
    protect(page_access::read_write);
}

guarded_image::~guarded_image() { unmap_pages(mapping_, mapping_size_); }

void guarded_image::protect(page_access protection) const {
    const std::ptrdiff_t page = page_size();
    for (const row_span& s : spans_) {
        // An empty span in mid-page would otherwise be rounded outwards and open a page that holds
        // no permitted pixel.
        if (s.first >= s.end) continue;
        char* row = reinterpret_cast<char*>(origin_) + s.row * pitch_;
        // Both ends are rounded outwards, because a page is opened whole or not at all. A bound
        // that is not aligned therefore leaves some accessible bytes beyond it.
        char* begin = mapping_ + round_down(row + 4 * s.first - mapping_, page);
        char* end = mapping_ + round_up(row + 4 * s.end - mapping_, page);
        if (!protect_pages(begin, std::size_t(end - begin), protection)) std::abort();
    }
}

void guarded_image::make_read_only() const { protect(page_access::read); }

std::uint32_t& guarded_image::at(std::ptrdiff_t x, std::ptrdiff_t y) const {
    return *reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(origin_) + y * pitch_ + 4 * x);
}

std::vector<anchor> guarded_layouts(const std::vector<row_span>& spans) {
    std::vector<anchor> layouts;
    for (side edge : {side::left, side::right}) {
        std::vector<std::ptrdiff_t> seen;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            if (spans[i].first >= spans[i].end) continue;
            const std::ptrdiff_t bound = edge == side::left ? spans[i].first : spans[i].end;
            // While the pitch is whole pages, rows with equal bounds reach a page boundary
            // together, so one anchor serves them all. Left bounds -1, -1, 0 need two layouts.
            if (std::find(seen.begin(), seen.end(), bound) != seen.end()) continue;
            seen.push_back(bound);
            layouts.push_back({i, edge});
        }
    }
    // Keeps callers' loops running once. The constructor ignores the anchor when there are no
    // spans.
    if (layouts.empty()) layouts.push_back({0, side::left});
    return layouts;
}

std::vector<row_span> block_spans(std::ptrdiff_t width, std::ptrdiff_t height) {
    std::vector<row_span> spans;
    // A width of 0 gives no spans at all rather than a list of empty ones.
    for (std::ptrdiff_t y = 0; y < height && width > 0; ++y) spans.push_back({y, 0, width});
    return spans;
}

}  // namespace mervalo::testing
