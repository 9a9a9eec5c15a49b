// Fuzzes mervalo_render with any filter id, size, pitch and content. The
// source is mapped so that only the positions its filter may read are
// readable, the destination so that only its block's pages are writable: a
// read or a write one pixel too far crashes. Within those pages, the
// destination padding is filled with a marker and must come back unchanged,
// and the result must equal the plain model of the filter's rules.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/input_bytes.h"
#include "fuzz/render_input.h"
#include "mervalo.h"
#include "reference/models.h"
#include "registry/registry.h"
#include "support/frame.h"
#include "support/guarded.h"
#include "support/regions.h"

namespace {

using mervalo::filter_entry;
using mervalo::filter_table;
using namespace mervalo::fuzz;
using namespace mervalo::testing;

constexpr std::uint32_t marker = 0xDEADBEEFu;

[[noreturn]] void fail(const char* what, std::uint32_t id, std::ptrdiff_t width, std::ptrdiff_t height) {
    std::fprintf(stderr, "filter %u, %td x %td: %s\n", id, width, height, what);
    std::abort();
}

// The registry's ids and the two after them mostly, and now and then one far
// out of range.
std::uint32_t pick_id(std::uint8_t choice) {
    constexpr std::uint32_t count = filter_table.size();
    constexpr std::uint32_t far[] = {count, count + 1, 255, 256, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    return choice < 240 ? choice % (count + 2) : far[choice % 8];
}

// A guarded image whose rows may be stored bottom-up: row y of the view is
// row -y of the mapping, and the pitch is negated.
class guarded_view {
public:
    guarded_view(const std::vector<row_span>& spans, std::uint8_t layout, std::ptrdiff_t pitch_padding,
                 bool bottom_up)
        : bottom_up_(bottom_up), image_(stored(spans, bottom_up), pick_layout(stored(spans, bottom_up), layout),
                                       pitch_padding) {}

    std::uint32_t* origin() const { return image_.origin(); }
    std::int32_t pitch() const { return bottom_up_ ? -image_.pitch() : image_.pitch(); }
    std::uint32_t& at(std::ptrdiff_t x, std::ptrdiff_t y) const { return image_.at(x, bottom_up_ ? -y : y); }
    void make_read_only() const { image_.make_read_only(); }

private:
    static std::vector<row_span> stored(std::vector<row_span> spans, bool bottom_up) {
        if (bottom_up)
            for (row_span& s : spans) s.row = -s.row;
        return spans;
    }
    static anchor pick_layout(const std::vector<row_span>& spans, std::uint8_t layout) {
        const std::vector<anchor> layouts = guarded_layouts(spans);
        return layouts[layout % layouts.size()];
    }

    bool bottom_up_;
    guarded_image image_;
};

// The accessible words around every row of a block (page protection is
// page-granular): [first, end) columns relative to the row's pixel 0.
struct writable_row {
    std::ptrdiff_t row, first, end;
};

std::vector<writable_row> writable_rows(const guarded_view& view, const std::vector<row_span>& block) {
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::vector<writable_row> rows;
    for (const row_span& span : block) {
        const auto start = reinterpret_cast<std::uintptr_t>(&view.at(span.first, span.row));
        const auto stop = reinterpret_cast<std::uintptr_t>(&view.at(span.end - 1, span.row)) + 4;
        const std::uintptr_t page_start = start / page * page;
        const std::uintptr_t page_stop = (stop + page - 1) / page * page;
        rows.push_back({span.row, span.first - std::ptrdiff_t((start - page_start) / 4),
                        span.end + std::ptrdiff_t((page_stop - stop) / 4)});
    }
    return rows;
}

// Pixel content, one value per position of the frame and the widest margin
// around it: raw words, or colours drawn from a small palette (equality rules
// fire), palettes that differ only in bits 24-31, or small offsets from one
// colour (similarity thresholds).
class content {
public:
    content(const render_input& input, std::size_t count) : kind_(input.kind()), palette_(input.palette) {
        if (kind_ == content_kind::alpha_pair) palette_[1] = palette_[0] ^ (std::uint32_t(input.alpha_choice) << 24);
        values_ = input.pixels.empty() ? hashed(count) : unpacked(input.pixels, bits_per_pixel(kind_), count);
    }

    std::uint32_t at(std::size_t index) const {
        const std::uint32_t value = values_[index];
        switch (kind_) {
            case content_kind::raw: return value;
            case content_kind::two_colours:
            case content_kind::alpha_pair: return palette_[value];
            default: return near(palette_[0], value);
        }
    }

private:
    std::vector<std::uint32_t> hashed(std::size_t count) const {
        const std::uint32_t mask = kind_ == content_kind::raw ? 0xFFFFFFFFu : (1u << bits_per_pixel(kind_)) - 1;
        std::vector<std::uint32_t> values(count);
        for (std::size_t i = 0; i < count; ++i) values[i] = std::uint32_t(i * 2654435761u) & mask;
        return values;
    }

    // Every channel of `base` moved by -8 .. +7 (four bits of `offsets` each), clamped.
    static std::uint32_t near(std::uint32_t base, std::uint32_t offsets) {
        std::uint32_t result = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const int shift = 8 * channel;
            const int value = int(base >> shift & 0xFF) + int(offsets >> (4 * channel) & 0x0F) - 8;
            result |= std::uint32_t(std::clamp(value, 0, 255)) << shift;
        }
        return result;
    }

    content_kind kind_;
    std::array<std::uint32_t, 4> palette_;
    std::vector<std::uint32_t> values_;
};

// Index of source position (x, y) in the content, the widest margin included.
std::size_t position(std::ptrdiff_t x, std::ptrdiff_t y, std::ptrdiff_t width) {
    return std::size_t((y + widest_margin) * (width + 2 * widest_margin) + x + widest_margin);
}

// What one input asks for.
struct render_case {
    std::uint32_t id;
    const filter_entry* filter;  // null for an out-of-range id
    std::ptrdiff_t width, height;
    std::ptrdiff_t source_padding, target_padding;
    bool source_bottom_up, target_bottom_up;
    std::uint8_t source_layout, target_layout;

    bool renders() const { return filter != nullptr && filter->render != nullptr; }
    // Below its minimum size a filter's output is unspecified.
    bool output_specified() const {
        return filter == nullptr || (width >= std::ptrdiff_t(filter->minimum.width) &&
                                     height >= std::ptrdiff_t(filter->minimum.height));
    }
};

render_case read_case(const render_input& input) {
    render_case c{};
    c.id = pick_id(input.id_choice);
    // Widths up to 151, or 200 to 239, so that the vector rows' long spans are reached; heights up
    // to 71.
    c.width = (input.flags & case_flag::wide) ? 200 + input.width_choice % 40 : input.width_choice % 152;
    c.height = input.height_choice % 72;
    c.source_padding = 4 * (input.source_padding_choice % 16);
    c.target_padding = 4 * (input.target_padding_choice % 16);
    c.source_bottom_up = input.flags & case_flag::source_bottom_up;
    c.target_bottom_up = input.flags & case_flag::target_bottom_up;
    c.source_layout = input.source_layout_choice;
    c.target_layout = input.target_layout_choice;
    c.filter = c.id < filter_table.size() ? &filter_table[c.id] : nullptr;
    // A size of 0 renders nothing for every filter; other sizes keep the
    // filter's minimum unless the input asks for less. Below the minimum the
    // call must still touch nothing beyond the source region and the block.
    if (c.filter != nullptr && c.width != 0 && c.height != 0 && !(input.flags & case_flag::below_minimum)) {
        c.width = std::max(c.width, std::ptrdiff_t(c.filter->minimum.width));
        c.height = std::max(c.height, std::ptrdiff_t(c.filter->minimum.height));
    }
    return c;
}

void check_size(const render_case& c, std::uint32_t target_width, std::uint32_t target_height) {
    const std::ptrdiff_t scale = c.filter != nullptr ? c.filter->scale : 1;
    if (target_width != std::uint32_t(scale * c.width) || target_height != std::uint32_t(scale * c.height))
        fail("mervalo_size disagrees with the scale", c.id, c.width, c.height);
}

// Every accessible word of the destination outside the block (all of them
// for an id that renders nothing) must still hold the marker.
void check_padding(const render_case& c, const guarded_view& target, const std::vector<writable_row>& writable,
                   std::ptrdiff_t target_width) {
    const auto untouched = [](const std::uint32_t* first, const std::uint32_t* end) {
        return std::all_of(first, end, [](std::uint32_t p) { return p == marker; });
    };
    for (const writable_row& row : writable) {
        const std::uint32_t* line = &target.at(0, row.row);
        const bool kept = c.renders() ? untouched(line + row.first, line) &&
                                            untouched(line + target_width, line + row.end)
                                      : untouched(line + row.first, line + row.end);
        if (!kept) fail(c.renders() ? "wrote outside its block" : "wrote with an id that renders nothing", c.id,
                        c.width, c.height);
    }
}

void check_against_model(const render_case& c, const content& pixels, const guarded_view& target,
                         std::ptrdiff_t target_width, std::ptrdiff_t target_height) {
    frame model(c.width, c.height, widest_margin);
    model.fill([&](std::ptrdiff_t x, std::ptrdiff_t y) { return pixels.at(position(x, y, c.width)); });
    const std::vector<pixel> expected = reference_models[c.id](model);
    for (std::ptrdiff_t y = 0; y < target_height; ++y) {
        for (std::ptrdiff_t x = 0; x < target_width; ++x) {
            const pixel want = expected[std::size_t(y * target_width + x)];
            if (target.at(x, y) == want) continue;
            std::fprintf(stderr, "pixel (%td, %td): expected %08X, got %08X\n", x, y, want, target.at(x, y));
            fail("differs from the plain model of its rules", c.id, c.width, c.height);
        }
    }
}

void fuzz_one(const render_input& input) {
    const render_case c = read_case(input);
    const content pixels(input, std::size_t((c.width + 2 * widest_margin) * (c.height + 2 * widest_margin)));

    std::uint32_t target_width = 0, target_height = 0;
    mervalo_size(c.id, &target_width, &target_height, std::uint32_t(c.width), std::uint32_t(c.height));
    check_size(c, target_width, target_height);

    const std::vector<row_span> reads =
        c.filter != nullptr ? source_reads(*c.filter, c.width, c.height) : std::vector<row_span>{};
    const guarded_view source(reads, c.source_layout, c.source_padding, c.source_bottom_up);
    for (const row_span& span : reads)
        for (std::ptrdiff_t x = span.first; x < span.end; ++x)
            source.at(x, span.row) = pixels.at(position(x, span.row, c.width));
    source.make_read_only();

    const std::vector<row_span> block = block_spans(target_width, target_height);
    const guarded_view target(block, c.target_layout, c.target_padding, c.target_bottom_up);
    const std::vector<writable_row> writable = writable_rows(target, block);
    for (const writable_row& row : writable)
        std::fill(&target.at(row.first, row.row), &target.at(row.end, row.row), marker);

    mervalo_render(c.id, target.origin(), target.pitch(), source.origin(), source.pitch(), std::uint32_t(c.width),
                   std::uint32_t(c.height));

    check_padding(c, target, writable, target_width);
    if (c.renders() && c.width != 0 && c.height != 0 && c.output_specified())
        check_against_model(c, pixels, target, target_width, target_height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input_bytes bytes(data, size);
    fuzz_one(read_render_input(bytes));
    return 0;
}
