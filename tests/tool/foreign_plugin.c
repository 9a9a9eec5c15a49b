/* A plug-in of another version: id 1 is "EPX" as the header has it, id 2 a
 * filter the header does not describe. It renders nothing. */
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

EXPORT const char *mervalo_supported(void) { return "EPX;Mystery 2x"; }
EXPORT const char *mervalo_name(uint32_t id) { return id == 1 ? "EPX" : id == 2 ? "Mystery 2x" : "None"; }
EXPORT void mervalo_size(uint32_t id, uint32_t *w, uint32_t *h, uint32_t width, uint32_t height) {
    *w = id == 1 || id == 2 ? 2 * width : width;
    *h = id == 1 || id == 2 ? 2 * height : height;
}
EXPORT void mervalo_render(uint32_t id, uint32_t *dst, int32_t dst_pitch, const uint32_t *src, int32_t src_pitch,
                           uint32_t width, uint32_t height) {
    (void)id, (void)dst, (void)dst_pitch, (void)src, (void)src_pitch, (void)width, (void)height;
}
