// The frame functions of the registry, one per filter of the list. Each
// renders one frame; none checks its arguments (the buffer contract is
// documented in mervalo.h).
#pragma once

#include <cstdint>

#include "pixel/pixel.h"
#include "registry/filter_list.h"

namespace mervalo {

using render_fn = void (*)(const pixel* src, std::int32_t src_pitch, pixel* dst, std::int32_t dst_pitch,
                           std::uint32_t width, std::uint32_t height);

// The parameters of a frame function, for the definitions of the list's ones.
#define MERVALO_FRAME_PARAMETERS                                                                        \
    const ::mervalo::pixel *src, std::int32_t src_pitch, ::mervalo::pixel *dst, std::int32_t dst_pitch, \
        std::uint32_t width, std::uint32_t height

#define MERVALO_DECLARE_RENDER(name, display, workers, widest) void render_##name(MERVALO_FRAME_PARAMETERS);
MERVALO_FILTERS(MERVALO_DECLARE_RENDER)
#undef MERVALO_DECLARE_RENDER

// The registry id of every filter of the list: filter_id::epx is 1.
namespace filter_id {
#define MERVALO_FILTER_ID(name, display, workers, widest) name,
enum : std::uint32_t { none, MERVALO_FILTERS(MERVALO_FILTER_ID) count };
#undef MERVALO_FILTER_ID
}  // namespace filter_id

}  // namespace mervalo
