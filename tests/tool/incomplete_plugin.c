/* Looks like the filter plug-in but lacks mervalo_render. */
#include <stdint.h>

/* Three exported queries agree on a single filter: id 1 is named EPX and doubles both sides, and
   another id is None and keeps its size. */
__attribute__((visibility("default"))) const char *mervalo_supported(void) { return "EPX"; }
__attribute__((visibility("default"))) const char *mervalo_name(uint32_t id) { return id == 1 ? "EPX" : "None"; }
__attribute__((visibility("default"))) void mervalo_size(uint32_t id, uint32_t *w, uint32_t *h, uint32_t width,
                                                         uint32_t height) {
    *w = id == 1 ? 2 * width : width;
    *h = id == 1 ? 2 * height : height;
}
