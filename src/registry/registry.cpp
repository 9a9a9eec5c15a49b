// The four exports. Each looks the id up by one unsigned comparison and direct
// indexing; nothing is validated beyond that.
#include "registry/registry.h"

#include <string_view>

#include "mervalo.h"
#include "registry/documented_names.h"

using mervalo::filter_table;

// The view built from data() ends at the first zero, so the array's terminating zero stays out of
// the comparison.
static_assert(std::string_view(mervalo::supported_filters.data()) == mervalo::documented_supported_filters,
              "the supported-filters text differs from the one mervalo.h documents");

extern "C" {

MERVALO_API const char* mervalo_supported(void) { return mervalo::supported_filters.data(); }

MERVALO_API const char* mervalo_name(uint32_t id) {
    // An id past the table gets the name of entry 0.
    return filter_table[id < filter_table.size() ? id : 0].name;
}

MERVALO_API void mervalo_size(uint32_t id, uint32_t* out_width, uint32_t* out_height,
                              uint32_t width, uint32_t height) {
    // An id past the table counts as scale 1: the source size comes back unchanged.
    const uint32_t scale = id < filter_table.size() ? uint32_t(filter_table[id].scale) : 1;
    *out_width = scale * width;
    *out_height = scale * height;
}

MERVALO_API void mervalo_render(uint32_t id, uint32_t* dst, int32_t dst_pitch, const uint32_t* src,
                                int32_t src_pitch, uint32_t width, uint32_t height) {
    // The range test must come first, as the second one indexes the table; entry 0 has a null
    // render, so id 0 draws nothing.
    if (id >= filter_table.size() || filter_table[id].render == nullptr) return;
    // The frame functions take the source before the destination, the reverse of this export.
    filter_table[id].render(src, src_pitch, dst, dst_pitch, width, height);
}

}  // extern "C"
