#include "frame_render.h"

namespace mervalo::tool {

frame_renderer::frame_renderer(const plugin& filters, const filter_info& filter, frame_size size)
    : filters_(filters), filter_(filter), size_(size), band_rows_(band_rows(filter, size.width, size.height)) {}

row_span frame_renderer::own_rows(std::uint32_t k) const {
    const row_span result = over(nullptr).band(k);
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

std::uint64_t frame_renderer::scratch_bytes() const { return render_scratch::bytes_for(filter_, size_.width, band_rows_); }

void frame_renderer::render_band(const std::uint32_t* pixels, std::uint32_t k, std::uint32_t* out,
                                 render_scratch& scratch) const {
    const stage_render render = over(pixels);
    const row_span result = render.band(k);
    render.render_rows(result.first, result.end, out, render.width(), scratch);
}

}  // namespace mervalo::tool
