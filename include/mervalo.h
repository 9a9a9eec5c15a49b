/*
 * mervalo: pixel-art magnification filters as a plug-in library.
 *
 * The library exports four functions with C linkage under their plain names.
 * A host lists the filters, names one, sizes its output and renders frames:
 *
 *     uint32_t w2, h2;
 *     mervalo_size(8, &w2, &h2, w, h);               // "HQ2x": 2w x 2h
 *     uint32_t *dst = malloc((size_t)w2 * h2 * 4);
 *     mervalo_render(8, dst, (int32_t)(w2 * 4), src, src_pitch, w, h);
 *
 * The library keeps no state, allocates nothing, opens nothing and starts no
 * threads. It validates nothing either: every call below that breaks the
 * buffer contract is undefined behaviour, and nothing reports an error.
 *
 * Filters (id, name, scale, margin read, minimum size):
 *
 *   id  name          scale  margin: left right above below   minimum size
 *    0  "None"          1    renders nothing                   -
 *    1  "EPX"           2    1 1 1 1, no corner pixel          -
 *    2  "EPX Plus"      2    2 2 2 2, see below                -
 *    3  "Scale2x"       2    none                              2 x 2
 *    4  "Scale3x"       3    none                              2 x 2
 *    5  "2xSaI"         2    1 2 1 2, not (width+1, height+1)  -
 *    6  "Super 2xSaI"   2    1 2 1 2, all of it                -
 *    7  "Super Eagle"   2    1 2 1 2, none of its 4 corners    -
 *    8  "HQ2x"          2    none                              height 2
 *    9  "HQ2xS"         2    1 1 0 0 (columns only)            height 2
 *   10  "HQ3x"          3    none                              -
 *   11  "HQ3xS"         3    none                              -
 *   12  "LQ2x"          2    none                              -
 *   13  "Phosphor3x"    3    none                              -
 *
 * Buffer contract of mervalo_render:
 *  - A pixel is a 32-bit word 0x00RRGGBB (blue in bits 0-7). Bits 24-31 carry
 *    no colour, but equality tests compare the whole word; copied cells keep
 *    bits 24-31 and blended cells mostly clear them.
 *  - Source row y starts at (const char *)src + y * src_pitch, destination row
 *    r at (char *)dst + r * dst_pitch. Both pitches are in bytes and are
 *    multiples of 4; they may be negative (bottom-up images).
 *  - The destination is scale*width x scale*height pixels and dst_pitch is at
 *    least 4 * scale * width. Every pixel of that block is written, nothing
 *    outside it: the bytes between the end of one destination row and the
 *    start of the next are never touched.
 *  - A filter with a margin also reads source pixels just outside the image,
 *    at the addresses the pitch gives them: columns -left .. width-1+right of
 *    the rows -above .. height-1+below. Their values take part in the border
 *    blocks like image pixels; filling them (a copy of the edge pixels, a
 *    colour, or simply the surrounding memory of a larger frame) is up to the
 *    host. The exact positions:
 *      EPX          rows -1 and height at columns 0..width-1, and columns -1
 *                   and width in rows 0..height-1.
 *      EPX Plus     columns -2 and width+1 in rows 0..height-1; columns -1
 *                   and width in rows -1..height; rows -2 and height+1 at
 *                   columns 0..width-1; rows -1 and height at columns
 *                   -1..width.
 *      SaI family   columns -1..width+1 of rows -1..height+1, less the corners
 *                   named in the table.
 *      HQ2xS        columns -1 and width of rows 0..height-1.
 *    Filters without a margin read nothing outside the image.
 *  - Source (margin included) and destination do not overlap.
 *  - A width or height of 0 renders nothing. Calls below a filter's minimum
 *    size are outside the contract; they still touch nothing beyond the
 *    source region and the destination block described here.
 *
 * Threads: every export is reentrant. Render calls may run at once from any
 * number of threads, sharing a source, as long as their destinations differ.
 */
#ifndef MERVALO_H
#define MERVALO_H

#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(MERVALO_BUILD)
#    define MERVALO_API __declspec(dllexport)
#  elif defined(MERVALO_STATIC)
#    define MERVALO_API
#  else
#    define MERVALO_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) || defined(__clang__)
#  define MERVALO_API __attribute__((visibility("default")))
#else
#  define MERVALO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Number of registry entries: ids 0 ("None") to 13. */
#define MERVALO_FILTER_COUNT 14

/*
 * The names of filters 1 to 13 in id order, joined by ";":
 * "EPX;EPX Plus;Scale2x;Scale3x;2xSaI;Super 2xSaI;Super Eagle;HQ2x;HQ2xS;
 *  HQ3x;HQ3xS;LQ2x;Phosphor3x" (without the line break). The k-th name is
 * the name of id k. The text belongs to the library and is constant.
 */
MERVALO_API const char *mervalo_supported(void);

/* The display name of a filter id; "None" for id 0 and for every id from 14
 * up. Never NULL; constant text owned by the library. */
MERVALO_API const char *mervalo_name(uint32_t id);

/*
 * Writes the destination size of a render with this filter: scale * width and
 * scale * height, computed in 32-bit arithmetic that wraps on overflow (a host
 * that takes arbitrary sizes checks them first). An out-of-range id writes the
 * size back unchanged.
 */
MERVALO_API void mervalo_size(uint32_t id, uint32_t *out_width,
                              uint32_t *out_height, uint32_t width,
                              uint32_t height);

/*
 * Renders the width x height source at src into the destination at dst with
 * filter id, under the buffer contract above. Id 0 and ids from 14 up do
 * nothing; the destination is left untouched.
 */
MERVALO_API void mervalo_render(uint32_t id, uint32_t *dst, int32_t dst_pitch,
                                const uint32_t *src, int32_t src_pitch,
                                uint32_t width, uint32_t height);

#ifdef __cplusplus
}
#endif

#endif /* MERVALO_H */
