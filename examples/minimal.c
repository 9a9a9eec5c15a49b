/*
 * The shortest correct use of mervalo, linked against the library (-lmervalo):
 * pick a filter by name, size the destination, surround the source with a
 * margin that repeats its edge pixels, render, print the result.
 *
 *     mervalo_minimal [FILTER]      FILTER: a name such as "HQ2x" (default)
 *
 * Prints the destination size, then one line of hexadecimal pixels per row.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mervalo.h>

/* No filter reads more than two pixels beyond any edge of the image. The
 * image is 4 x 3, above every filter's minimum size (2 x 2). */
enum { WIDTH = 4, HEIGHT = 3, MARGIN = 2 };

static const uint32_t image[HEIGHT][WIDTH] = {
    {0x000000, 0x000000, 0xFFFFFF, 0xFFFFFF},
    {0x000000, 0xFFFFFF, 0xFFFFFF, 0x2060C0},
    {0xFFFFFF, 0xFFFFFF, 0x2060C0, 0x2060C0},
};

static int clamp(int value, int last) { return value < 0 ? 0 : value > last ? last : value; }

int main(int argc, char **argv) {
    const char *wanted = argc > 1 ? argv[1] : "HQ2x";
    uint32_t framed[HEIGHT + 2 * MARGIN][WIDTH + 2 * MARGIN];
    uint32_t id, out_width, out_height, x, y;
    uint32_t *dst;
    int fx, fy;

    /* Ids 1 to MERVALO_FILTER_COUNT - 1 are the filters; mervalo_name names each. */
    for (id = 1; id < MERVALO_FILTER_COUNT && strcmp(mervalo_name(id), wanted) != 0; ++id) continue;
    if (id == MERVALO_FILTER_COUNT) {
        fprintf(stderr, "unknown filter \"%s\"; the filters are: %s\n", wanted, mervalo_supported());
        return 2;
    }

    /* The source with its margin: every position outside the image repeats
     * the nearest edge pixel. */
    for (fy = 0; fy < HEIGHT + 2 * MARGIN; ++fy)
        for (fx = 0; fx < WIDTH + 2 * MARGIN; ++fx)
            framed[fy][fx] = image[clamp(fy - MARGIN, HEIGHT - 1)][clamp(fx - MARGIN, WIDTH - 1)];

    mervalo_size(id, &out_width, &out_height, WIDTH, HEIGHT);
    dst = malloc((size_t)out_width * out_height * sizeof *dst);
    if (dst == NULL) return 1;
    /* Pitches are in bytes; the source pointer is pixel (0, 0), inside the margin. */
    mervalo_render(id, dst, (int32_t)(out_width * sizeof *dst), &framed[MARGIN][MARGIN],
                   (int32_t)sizeof framed[0], WIDTH, HEIGHT);

    printf("%s: %ux%u\n", mervalo_name(id), out_width, out_height);
    for (y = 0; y < out_height; ++y) {
        for (x = 0; x < out_width; ++x) printf(x == 0 ? "%06X" : " %06X", dst[y * out_width + x]);
        printf("\n");
    }
    free(dst);
    return 0;
}
