// The HQ filters. HQ2x and HQ3x count a neighbour as different from the
// centre by the channel difference and the packed brightness and
// colour-difference tests, and some of their cell rules test two neighbours
// against each other; HQ2xS and HQ3xS by its brightness lying far from the
// centre's compared with the brightness range of the neighbourhood, and
// their cell rules need no further test. Missing rows and columns are
// replaced by the border ones (hq/hq_filters.h), so nothing outside the image
// is read, but for HQ2xS, which reads columns -1 and width as a margin.
#include "hq/hq_filters.h"

#include "mervalo.h"
#include "registry/filters.h"

namespace mervalo {
namespace {

template <class Filter>
frame_worker chosen_frame(const frame_set& frames, std::uint32_t width) {
    if constexpr (Filter::four_lanes_for_narrow_rows)
        return simd::chosen(frames, width, hq::eight_lanes_from_width);
    else
        return simd::chosen(frames);
}

// The frame chosen for this processor, or its streaming twin, if any, for a
// large output.
template <class Filter, std::ptrdiff_t Scale>
void render_hq(const frame_set& frames, const frame_set* streaming, MERVALO_FRAME_PARAMETERS) {
    const frame_layout layout = Filter::pitches(src_pitch, dst_pitch, Scale);
    if (streaming == nullptr) return chosen_frame<Filter>(frames, width)(layout, src, dst, width, height);
    render_frame_streaming<Scale>(chosen_frame<Filter>(frames, width), chosen_frame<Filter>(*streaming, width),
                                  layout, src, dst, width, height);
}

}  // namespace

// The plain row and frame and the frame function of HQ filter `name`.
#define MERVALO_HQ_FILTER(name, streaming_frames)                                                              \
    void name##_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width) {               \
        hq::plain_row<name##_traits::classes, name##_traits::rules, name##_traits::columns_seen>(out, in, width); \
    }                                                                                                          \
    void name##_frame_plain(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width,     \
                            std::uint32_t height) {                                                            \
        walk_frame<mervalo_facts_of(filter_id::name).scale, name##_traits::rows>(name##_row_plain, layout, src,   \
                                                                                 dst, width, height);          \
    }                                                                                                          \
    void render_##name(MERVALO_FRAME_PARAMETERS) {                                                             \
        render_hq<name##_traits, mervalo_facts_of(filter_id::name).scale>(name##_frames, streaming_frames, src,   \
                                                                          src_pitch, dst, dst_pitch, width,    \
                                                                          height);                             \
    }

MERVALO_HQ_FILTER(hq2x, nullptr)
MERVALO_HQ_FILTER(hq2xs, nullptr)
MERVALO_HQ_FILTER(hq3x, &hq3x_streaming_frames)
MERVALO_HQ_FILTER(hq3xs, &hq3xs_streaming_frames)

}  // namespace mervalo
