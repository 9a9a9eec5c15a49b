/*
 * The plug-in host: links nothing of mervalo, loads the library at run time
 * with dlopen, lists its filters and renders a built-in sprite with each one
 * (examples/minimal.c is the host linked against the library instead). Built
 * as mervalo_example_host, or alone with `cc host.c -ldl`.
 *
 *     mervalo_example_host [LIBRARY [OUTDIR]]
 *
 * LIBRARY defaults to ./libmervalo.so. With OUTDIR, every result is also
 * written there as a binary PPM image (NAME.ppm).
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef const char *(*supported_fn)(void);
typedef const char *(*name_fn)(uint32_t);
typedef void (*size_fn)(uint32_t, uint32_t *, uint32_t *, uint32_t, uint32_t);
typedef void (*render_fn)(uint32_t, uint32_t *, int32_t, const uint32_t *, int32_t, uint32_t, uint32_t);

/* A 12 x 12 sprite; each letter picks a colour of the palette below. */
static const char *const sprite[] = {
    "....kkkk....", "..kkyyyykk..", ".kyyyyyyyyk.", ".kyykyykyyk.", "kyyykyykyyyk", "kyyyyyyyyyyk",
    "kyryyyyyyryk", "kyyryyyyryyk", ".kyyrrrryyk.", ".kyyyyyyyyk.", "..kkyyyykk..", "....kkkk....",
};
enum { SPRITE_SIZE = 12, MARGIN = 2 };

static uint32_t colour_of(char c) {
    switch (c) {
        case 'k': return 0x202020;
        case 'y': return 0xF8D030;
        case 'r': return 0xC02828;
        default: return 0x5080E0;
    }
}

/* Pixel (x, y) with its position clamped into the sprite: the margin that
 * some filters read repeats the edge pixels. */
static uint32_t clamped(int x, int y) {
    x = x < 0 ? 0 : x >= SPRITE_SIZE ? SPRITE_SIZE - 1 : x;
    y = y < 0 ? 0 : y >= SPRITE_SIZE ? SPRITE_SIZE - 1 : y;
    return colour_of(sprite[y][x]);
}

static void write_ppm(const char *dir, const char *name, const uint32_t *pixels, uint32_t w, uint32_t h) {
    char path[512];
    FILE *out;
    uint32_t i;
    snprintf(path, sizeof path, "%s/%s.ppm", dir, name);
    out = fopen(path, "wb");
    if (out == NULL) {
        perror(path);
        return;
    }
    fprintf(out, "P6\n%u %u\n255\n", w, h);
    for (i = 0; i < w * h; ++i) {
        const unsigned char rgb[3] = {(unsigned char)(pixels[i] >> 16), (unsigned char)(pixels[i] >> 8),
                                      (unsigned char)pixels[i]};
        fwrite(rgb, 1, 3, out);
    }
    fclose(out);
}

int main(int argc, char **argv) {
    const char *library = argc > 1 ? argv[1] : "./libmervalo.so";
    const char *out_dir = argc > 2 ? argv[2] : NULL;
    enum { STRIDE = SPRITE_SIZE + 2 * MARGIN };
    uint32_t source[STRIDE * STRIDE];
    const uint32_t *origin = source + MARGIN * STRIDE + MARGIN;
    void *plugin = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    supported_fn supported;
    name_fn name;
    size_fn size;
    render_fn render;
    uint32_t id;
    int x, y;

    if (plugin == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", library, dlerror());
        return 1;
    }
    /* Function pointers from dlsym: the cast through a union keeps ISO C quiet. */
    {
        union { void *object; supported_fn f; } s = {dlsym(plugin, "mervalo_supported")};
        union { void *object; name_fn f; } n = {dlsym(plugin, "mervalo_name")};
        union { void *object; size_fn f; } z = {dlsym(plugin, "mervalo_size")};
        union { void *object; render_fn f; } r = {dlsym(plugin, "mervalo_render")};
        if (!s.object || !n.object || !z.object || !r.object) {
            fprintf(stderr, "%s lacks a mervalo export\n", library);
            return 1;
        }
        supported = s.f, name = n.f, size = z.f, render = r.f;
    }

    printf("filters: %s\n", supported());
    for (y = -MARGIN; y < SPRITE_SIZE + MARGIN; ++y)
        for (x = -MARGIN; x < SPRITE_SIZE + MARGIN; ++x)
            source[(y + MARGIN) * STRIDE + x + MARGIN] = clamped(x, y);

    for (id = 1; strcmp(name(id), "None") != 0; ++id) {
        uint32_t w, h, i, checksum = 2166136261u;
        uint32_t *dst;
        size(id, &w, &h, SPRITE_SIZE, SPRITE_SIZE);
        dst = malloc((size_t)w * h * sizeof *dst);
        if (dst == NULL) return 1;
        render(id, dst, (int32_t)(w * 4), origin, STRIDE * 4, SPRITE_SIZE, SPRITE_SIZE);
        for (i = 0; i < w * h; ++i) checksum = (checksum ^ dst[i]) * 16777619u;
        printf("%2u %-12s %ux%u  checksum %08x\n", id, name(id), w, h, checksum);
        if (out_dir != NULL) write_ppm(out_dir, name(id), dst, w, h);
        free(dst);
    }
    dlclose(plugin);
    return 0;
}
