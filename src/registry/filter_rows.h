// The row workers of every filter of the list: its plain row, the model, and
// its vector workers for each instruction set, gathered into the row and
// frame sets its frame function chooses from (simd/targets.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mervalo.h"
#include "pixel/frame_walk.h"
#include "pixel/pixel.h"
#include "registry/filter_list.h"
#include "registry/filters.h"
#include "simd/targets.h"

namespace mervalo {

#define MERVALO_IN_EACH_TARGET(declare, worker) MERVALO_EACH_TARGET(declare, worker)

// The plain workers and the sets of a filter by its `workers`, up to its
// widest set.
#define MERVALO_PLAIN_ROW(name, widest)                                                         \
    void name##_row_plain(pixel* const out[3], const pixel* const in[5], std::ptrdiff_t width); \
    inline constexpr simd::row_set name##_rows = simd::rows_up_to(widest, MERVALO_ROW_SET(name##_row_plain, name##_row));
#define MERVALO_SETS_walked_rows(name, widest)                                 \
    MERVALO_PLAIN_ROW(name, widest)                                            \
    inline constexpr simd::row_set name##_streaming_rows = simd::rows_up_to( \
        widest, MERVALO_ROW_SET(name##_row_plain, name##_streaming_row));
#define MERVALO_SETS_hq_frames(name, widest)                                                            \
    MERVALO_PLAIN_ROW(name, widest)                                                                     \
    void name##_frame_plain(const frame_layout& layout, const pixel* src, pixel* dst, std::uint32_t width, \
                            std::uint32_t height);                                                      \
    inline constexpr frame_set name##_frames =                                                          \
        simd::rows_up_to(widest, MERVALO_FRAME_SET(name##_frame_plain, name##_frame));
#define MERVALO_SETS_hq_streaming_frames(name, widest)                  \
    MERVALO_SETS_hq_frames(name, widest)                                \
    inline constexpr frame_set name##_streaming_frames = simd::rows_up_to( \
        widest, MERVALO_FRAME_SET(name##_frame_plain, name##_streaming_frame));

#define MERVALO_DECLARE_WORKERS(name, display, workers, widest)    \
    MERVALO_VECTOR_WORKERS(MERVALO_IN_EACH_TARGET, name, workers) \
    MERVALO_SETS_##workers(name, widest)
MERVALO_FILTERS(MERVALO_DECLARE_WORKERS)
#undef MERVALO_DECLARE_WORKERS

// Defines render_<name> of a walked_rows filter, which renders at the scale
// of its facts: its rows see the source rows `rows`, the pitches read by
// `pitches` (render_walked).
#define MERVALO_WALKED_FRAME_FUNCTION(name, rows, pitches)                                                  \
    void render_##name(MERVALO_FRAME_PARAMETERS) {                                                         \
        render_walked<mervalo_facts_of(filter_id::name).scale, rows, pitches, name##_rows, name##_streaming_rows>( \
            src, src_pitch, dst, dst_pitch, width, height);                                                \
    }

}  // namespace mervalo
