/*
 * Turns the text of a request (filter chains, counts, frame sizes, edge policies) into values,
 * estimates the memory the request needs, and decides whether it may run. Parsers signal bad text
 * through their return value, and the chain parser also composes a message suggesting what might
 * have been meant. The check refuses on the first rule broken, going from the region and grid
 * through the pixel and plugin limits to memory, for which it calls the estimate. Both the check
 * and the estimate narrow the size to the crop themselves, so callers pass the size of the whole
 * image. Nothing is kept between calls.
 */
#include "request.h"

#include <algorithm>

#include "bands.h"
#include "grid.h"
#include "suggestions.h"
#include "upscale.h"

namespace mervalo::tool {
namespace {

std::string size_text(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

// Filter names joined by commas, then the product of their scales: members hq2x and hq3x give
// "hq2x,hq3x (6x)". An empty chain has the product 1.
std::string chain_name(std::span<const filter_info> chain) {
    std::string text;
    std::uint64_t factor = 1;
    for (const filter_info& filter : chain) {
        text += (text.empty() ? "" : ",") + filter.name;
        factor *= filter.scale;
    }
    return text + " (" + std::to_string(factor) + "x)";
}

namespace {


// "hq2x,hq2x gives 4x" for "hq4x": the name with its scale replaced by scales of existing filters
// whose product it is.
std::string chain_for_scale(const plugin& filters, std::string_view name) {
    // Only the first digit from 2 to 9 counts, and it must be followed by x or X (setting bit 0x20
    // lowers the letter). The size test comes before the read of the next character, which would
    // otherwise lie past the end of the view.
    const std::size_t digit = name.find_first_of("23456789");
    if (digit == std::string_view::npos || digit + 1 == name.size() || (name[digit + 1] | 0x20) != 'x') return {};
    // Indexed by the digit itself: 8 gives "222" and so three 2x members, 6 gives "23". The digits
    // 2, 3, 5 and 7 have no entry, so the loop never runs and the result is empty.
    static constexpr std::string_view factors[] = {"", "", "", "", "22", "", "23", "", "222", "33"};
    std::string chain;
    for (const char factor : factors[name[digit] - '0']) {
        std::string member(name);
        member[digit] = factor;
        // One missing member drops the whole hint, so a suggested chain consists of filters that
        // can be found.
        if (!filters.find(member)) return {};
        chain += (chain.empty() ? "" : ",") + member;
    }
    return chain.empty() ? chain : chain + " gives " + name[digit] + "x";
}

// The hint of an equivalent chain wins over a similar spelling, and the pointer to the list is the
// last resort.
std::string unknown_filter(const plugin& filters, std::string_view name) {
    std::string message = "unknown filter '" + std::string(name) + "'";
    if (const std::string chain = chain_for_scale(filters, name); !chain.empty()) return message + " (" + chain + ")";
    std::vector<std::string> spellings;
    for (const filter_info& filter : filters.filters()) spellings.push_back(command_line_name(filter));
    // These views point into the strings of `spellings`, so they are taken only after that vector
    // has stopped growing, and it must outlive them.
    const std::vector<std::string_view> names(spellings.begin(), spellings.end());
    const std::string suggestion = did_you_mean(nearest(name, names));
    return message + (suggestion.empty() ? " (`mervalo list` shows the filters)" : suggestion);
}

}  // namespace

std::optional<std::vector<filter_info>> parse_filter_chain(const plugin& filters, std::string_view text,
                                                           std::string& error) {
    std::vector<filter_info> chain;
    // The bound is <= so that the empty member after a trailing comma is still visited: "hq2x,"
    // has size 5, the second pass starts at 5 and reports member 2 as empty. Empty text likewise
    // fails at member 1. Without a further comma, `end` is the size and `start` moves one past it,
    // which ends the loop.
    for (std::size_t start = 0, member = 1; start <= text.size(); ++member) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string_view name = text.substr(start, end - start);
        start = end + 1;
        const std::optional<filter_info> filter = filters.find(name);
        if (!filter) {
            error = name.find_first_not_of(" \t") == std::string_view::npos
                        ? "empty filter name: member " + std::to_string(member) + " of the chain '" +
                              std::string(text) + "'"
                        : unknown_filter(filters, name);
            return std::nullopt;
        }
        chain.push_back(*filter);
    }
    return chain;
}

std::uint64_t request::scale() const {
    std::uint64_t factor = 1;
    for (const filter_info& filter : chain) factor *= filter.scale;
    return factor;
}

std::uint64_t needed_bytes(const request& work, std::uint64_t width, std::uint64_t height, std::uint32_t workers) {
    // The decoded input is held throughout, and a crop of it. A stage holds its source (the input,
    // or the image the stage before made), the colours the filter sees of it, its result when another
    // stage follows, and each worker's scratch; the last stage's rows go on by bands, each worker
    // holding a band of them in flight, in pixels and encoded. A sheet's cells are images of their
    // own, a band of them (with the gaps below them) at a time on each worker.
    std::uint64_t input = 4 * width * height;
    if (work.crop) {
        width = work.crop->width;
        height = work.crop->height;
        input += 4 * width * height;
    }
    std::uint64_t peak = input;
    if (work.tile) {
        // The cell's request is not given the tile, so the recursion below goes one level deep. It
        // is costed for one worker and multiplied by the number of workers afterwards, as each
        // works on cells of its own.
        const request cell{work.chain, work.edges, std::nullopt, work.max_pixels, work.memory};
        const std::uint64_t cell_width = std::min<std::uint64_t>(work.tile->width, width);
        const std::uint64_t cell_height = std::min<std::uint64_t>(work.tile->height, height);
        // The gap below a row of cells belongs to its band, but a band is never taller than the
        // image.
        const std::uint64_t rows = std::min<std::uint64_t>(cell_height + work.tile_spacing.gap_y, height);
        const std::uint64_t band = 3 * 4 * width * work.scale() * rows * work.scale();
        return input + workers * (needed_bytes(cell, cell_width, cell_height, 1) + band);
    }
    std::uint64_t stage_source = 0;
    // The estimate is the largest stage, not their sum. For 100x100 through two 2x filters, stage
    // one holds 40000 bytes of input, 40000 of colours and 160000 of result; stage two holds the
    // input, that 160000 as its source, 160000 of colours and its bands. Scratch comes on top of
    // each. `stage_source` starts at 0 because `input` already covers the first stage's source.
    for (std::size_t stage = 0; stage < work.chain.size(); ++stage) {
        const filter_info& filter = work.chain[stage];
        const std::uint64_t pixels = width * height, result = 4 * pixels * filter.scale * filter.scale;
        // Clamped before narrowing, since a height above 32 bits would otherwise wrap round to a
        // small one.
        const std::uint32_t rows = band_rows(filter, width, static_cast<std::uint32_t>(std::min<std::uint64_t>(height, UINT32_MAX)));
        const std::uint64_t scratch = workers * render_scratch::bytes_for(filter, width, rows);
        const bool last = stage + 1 == work.chain.size();
        const std::uint64_t held = input + stage_source + 4 * pixels + scratch;
        const std::uint64_t band = 4 * width * filter.scale * rows * filter.scale;
        // A stage with a successor needs its result whole; the last one is charged three times its
        // band for each worker instead.
        peak = std::max(peak, held + (last ? 3 * workers * band : result));
        stage_source = result;
        width *= filter.scale;
        height *= filter.scale;
    }
    return peak;
}

std::optional<refusal> check(const request& work, std::uint64_t width, std::uint64_t height, std::uint32_t workers,
                             std::uint64_t held) {
    // Summed in 64 bits: a left edge of 4294967295 plus a width of 1 would wrap to 0 in 32 bits
    // and pass.
    if (work.crop && (std::uint64_t{work.crop->left} + work.crop->width > width ||
                      std::uint64_t{work.crop->top} + work.crop->height > height))
        return refusal{refusal::reason::outside_image,
                       "the region " + size_text(work.crop->width, work.crop->height) + "+" +
                           std::to_string(work.crop->left) + "+" + std::to_string(work.crop->top) +
                           " is not within the " + size_text(width, height) + " image"};
    // Kept because the memory estimate applies the crop itself and counts the full input beside
    // it; the tests and messages in between use the cropped size.
    const std::uint64_t source_width = width, source_height = height;
    if (work.crop) {
        width = work.crop->width;
        height = work.crop->height;
    }
    const std::string size = size_text(width, height);
    if (work.tile) {
        const grid_layout cells(work, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        if (cells.columns.count() == 0 || cells.rows.count() == 0)
            return refusal{refusal::reason::outside_image, "the grid " + tile_text(*work.tile, work.tile_spacing) +
                                                               " places no cell within the " + size +
                                                               (work.crop ? " region" : " image")};
    }
    if (width * height > work.max_pixels)
        return refusal{refusal::reason::over_pixel_limit, "image of " + size + " pixels is over the limit of " +
                                                              std::to_string(work.max_pixels) + " pixels"};
    if (const std::optional<stage_result> over = first_stage_over(work.chain, width, height, work.max_pixels))
        return refusal{refusal::reason::over_pixel_limit,
                       "stage " + std::to_string(over->stage + 1) + " of the chain (" + work.chain[over->stage].name +
                           ") would make " + size_text(over->width, over->height) + " pixels, over the limit of " +
                           std::to_string(work.max_pixels) + " pixels"};
    // With a tile, both the whole area and a single cell, cut to the image where it is larger,
    // have to fit.
    if (!fits_plugin_limits(work.chain, width, height, work.edges) ||
        (work.tile && !fits_plugin_limits(work.chain, std::min<std::uint64_t>(work.tile->width, width),
                                          std::min<std::uint64_t>(work.tile->height, height), work.edges)))
        return refusal{refusal::reason::too_large, size + " is too large to magnify this much"};
    const std::uint64_t needed = held + needed_bytes(work, source_width, source_height, workers);
    // A need exactly equal to the budget is accepted. `held` is what the caller adds to this
    // request's own need.
    if (needed > work.memory)
        return refusal{refusal::reason::over_memory, size + " through " + chain_name(work.chain) + " needs about " +
                                                         format_bytes(needed) + ", over the memory budget of " +
                                                         format_bytes(work.memory)};
    return std::nullopt;
}

// Accepts decimal digits only, so no sign or space, and refuses zero. Leading zeros count towards
// `max_digits`, which has to be small enough for the value to fit 64 bits. `value` may already be
// changed when a later character fails: "12a" leaves 12 in it.
bool parse_count(std::string_view text, std::size_t max_digits, std::uint64_t& value) {
    if (text.empty() || text.size() > max_digits) return false;
    value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    return value > 0;
}

bool parse_frame_size(std::string_view text, frame_size& size) {
    // Each side at most 4294967295: ten digits, checked against the largest after parsing.
    constexpr std::size_t side_digits = 18;
    // Splits at the first x or X, so "4x5x6" fails on the height text "5x6". Eighteen digits
    // cannot overflow 64 bits, so the comparison with `largest` sees the true number. `size` is
    // written only on success.
    const std::size_t cross = text.find_first_of("xX");
    std::uint64_t width = 0, height = 0;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    if (cross == std::string_view::npos || !parse_count(text.substr(0, cross), side_digits, width) ||
        !parse_count(text.substr(cross + 1), side_digits, height) || width > largest || height > largest) {
        return false;
    }
    size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    return true;
}

std::optional<edge_policy> parse_edge_policy(std::string_view text) {
    if (same_in_any_case(text, "clamp")) return edge_policy{edge_policy::mode::clamp, 0};
    if (same_in_any_case(text, "wrap")) return edge_policy{edge_policy::mode::wrap, 0};
    // A colour is # and exactly six hex digits in either case, so the short form "#fff" is
    // refused.
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint32_t colour = 0;
    for (const char digit : text.substr(1)) {
        const int value = digit >= '0' && digit <= '9'   ? digit - '0'
                          : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                          : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                         : -1;
        if (value < 0) return std::nullopt;
        // Each digit moves the earlier ones up four bits: "#ff8000" ends as 0xFF8000, with the top
        // byte left zero.
        colour = colour << 4 | static_cast<std::uint32_t>(value);
    }
    return edge_policy{edge_policy::mode::colour, colour};
}

std::string format_bytes(std::uint64_t bytes) {
    // Whole numbers and tenths by integer arithmetic, rounded to the nearest: no stdio, which the
    // page's module does without.
    const auto rounded = [&](int shift) { return std::to_string((bytes + (std::uint64_t{1} << shift >> 1)) >> shift); };
    if (bytes >= std::uint64_t{1} << 30) {
        // Reduced to whole MiB before multiplying by ten, so the product cannot overflow; 512 is
        // half the divisor. 1536 MiB gives 15872 / 1024 = 15 tenths, printed as "1.5 GiB".
        const std::uint64_t tenths = ((bytes >> 20) * 10 + 512) / 1024;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GiB";
    }
    if (bytes >= std::uint64_t{1} << 20) return rounded(20) + " MiB";
    if (bytes >= std::uint64_t{1} << 10) return rounded(10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace mervalo::tool
