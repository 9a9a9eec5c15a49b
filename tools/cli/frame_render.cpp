/*
 * Converts between source and result rows by the filter's scale, and renders a frame one band at a
 * time. The row and size queries use a null frame, as they need only its dimensions. Rendering
 * changes just the buffer and scratch passed in, so concurrent calls need their own of each.
 */
#include "frame_render.h"

namespace mervalo::tool {

frame_renderer::frame_renderer(const plugin& filters, const filter_info& filter, frame_size size)
    : filters_(filters), filter_(filter), size_(size), band_rows_(band_rows(filter, size.width, size.height)) {}

row_span frame_renderer::own_rows(std::uint32_t k) const {
    const row_span result = over(nullptr).band(k);
    // At scale 2, result rows 32 to 64 come from source rows 16 to 32.
    return {result.first / filter_.scale, result.end / filter_.scale};
}

row_span frame_renderer::rows_read(std::uint32_t k) const {
    const row_span result = over(nullptr).band(k);
    return over(nullptr).source_rows(result.first, result.end);
}

std::size_t frame_renderer::band_bytes(std::uint32_t k) const {
    const row_span result = over(nullptr).band(k);
    return std::size_t{result.end - result.first} * row_bytes() * filter_.scale;
}

std::uint64_t frame_renderer::band_buffer_bytes() const {
    const std::uint64_t rows = std::uint64_t{band_rows_} + 2;
    // `scale` counts twice, for the result's height and its width.
    return rows * filter_.scale * row_bytes() * filter_.scale;
}

std::uint64_t frame_renderer::scratch_bytes() const { return render_scratch::bytes_for(filter_, size_.width, band_rows_); }

rendered_band frame_renderer::render_band(const std::uint32_t* pixels, std::uint32_t k,
                                          std::vector<std::uint32_t>& buffer, render_scratch& scratch,
                                          band_handling handling) const {
    const stage_render render = over(pixels, handling.frame_fourth_byte_clear);
    const row_span result = render.band(k);
    const std::size_t words = std::size_t{result.end - result.first} * render.width();
    // Rendered where a band written before was, when the scratch has no room of its own.
    if (scratch.rendered.empty()) scratch.rendered.swap(buffer);
    if (const std::optional<std::size_t> at = render.render_rows_in_scratch(result.first, result.end, scratch)) {
        // Hands the render over without a copy; the band starts `*at` words in, so the returned
        // span holds only until `buffer` next changes.
        buffer.swap(scratch.rendered);
        const std::span<std::uint32_t> band(buffer.data() + *at, words);
        if (!handling.fourth_byte_set_by_caller) make_opaque(band);
        return {band, !handling.fourth_byte_set_by_caller};
    }
    buffer.resize(words);
    render.render_rows(result.first, result.end, buffer.data(), render.width(), scratch);
    // Reported opaque whatever `handling` asks, so the caller sets no fourth byte here.
    return {{buffer.data(), words}, true};
}

}  // namespace mervalo::tool
