// One filter over raw frames of one size, band by band, through the pipeline: each frame an opaque
// source whose edge pixels stand for what lies beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bands.h"
#include "plugin.h"
#include "request.h"
#include "upscale.h"

namespace mervalo::tool {

// How render_band takes a frame and leaves a band: whether the frame's fourth bytes are already 0
// (clear_fourth_byte), which spares the render a copy of its rows; and whether the band's are to be
// set to 255 by the caller instead.
struct band_handling {
    bool frame_fourth_byte_clear, fourth_byte_set_by_caller;
};

// A band's result words, and whether their fourth byte is still to be set.
struct rendered_band {
    std::span<std::uint32_t> words;
    bool opaque;
};

class frame_renderer {
public:
    // The size fits the filter (frame_fits).
    frame_renderer(const plugin& filters, const filter_info& filter, frame_size size);

    std::uint32_t height() const { return size_.height; }
    std::size_t row_bytes() const { return std::size_t{4} * size_.width; }
    std::size_t frame_bytes() const { return row_bytes() * size_.height; }

    // The bands a frame's result is cut into, the source rows that are band k's own (the bands'
    // own rows follow each other), and those that its render reads.
    std::uint32_t bands() const { return over(nullptr).bands(); }
    row_span own_rows(std::uint32_t k) const;
    row_span rows_read(std::uint32_t k) const;
    // The band whose own rows hold source row `row`.
    std::uint32_t band_of_row(std::uint32_t row) const { return row / band_rows_; }
    // The source bytes of a band's own rows at most.
    std::size_t max_chunk_bytes() const { return std::size_t{band_rows_} * row_bytes(); }
    // The result bytes of band k, and of the largest band.
    std::size_t band_bytes(std::uint32_t k) const;
    std::size_t max_band_bytes() const { return band_bytes(0); }
    // The bytes of a band's buffer at most: its result, and the rows rendered again at its edges.
    std::uint64_t band_buffer_bytes() const;
    // The bytes of a worker's scratch at most.
    std::uint64_t scratch_bytes() const;

    // Renders band k of the frame at `pixels` (its rows without padding, the fourth byte ignored)
    // as raw frame bytes: the band's result rows without padding, the fourth byte 255 unless the
    // caller is to set it (make_opaque). They lie in `buffer`, which is either filled or swapped
    // with the scratch's render, where the filter left them.
    rendered_band render_band(const std::uint32_t* pixels, std::uint32_t k, std::vector<std::uint32_t>& buffer,
                              render_scratch& scratch, band_handling handling) const;

private:
    stage_render over(const std::uint32_t* pixels, bool fourth_byte_clear = false) const {
        return {filters_, filter_, {pixels, size_.width, size_.width, size_.height}, edge_policy{}, fourth_byte_clear};
    }

    const plugin& filters_;
    filter_info filter_;
    frame_size size_;
    std::uint32_t band_rows_;
};

}  // namespace mervalo::tool
