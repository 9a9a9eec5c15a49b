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
 * The filters with their scales, the margins they read and their minimum
 * sizes are listed in mervalo_facts_of below, in the header itself.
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
 *    at the addresses the pitch gives them: at most columns -left ..
 *    width-1+right of the rows -above .. height-1+below, the exact positions
 *    as its facts say (margin_shape). Their values take part in the border
 *    blocks like image pixels; filling them (a copy of the edge pixels, a
 *    colour, or simply the surrounding memory of a larger frame) is up to the
 *    host. Filters without a margin read nothing outside the image.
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
#ifndef __cplusplus
#  include <stdbool.h>
#endif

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

/*
 * Filter facts: what a host needs to know of each filter beside the exports,
 * above all the margin it reads around the source and its minimum size. They
 * are defined here in the header and compile into the host (the library
 * exports nothing more), so a host that loads the library with dlopen
 * includes this header for them alone. The library's own registry is built
 * from them, so the two cannot disagree; a host that may load another build
 * of the library checks that mervalo_facts_of(id).name is mervalo_name(id)
 * before it relies on the rest.
 *
 *     const struct mervalo_facts f = mervalo_facts_of(id);
 *     // readable: columns -f.margin_left .. w-1+f.margin_right
 *     //           of rows -f.margin_above .. h-1+f.margin_below
 *     // and w >= f.min_width, h >= f.min_height
 */

/* margin_shape: which positions of that margin rectangle a filter reads; 0
 * is every one, and these bits leave some out. */
/* Each row beyond the image is read over one column less on either side
 * than the row before it: row -k and row height-1+k at columns
 * -(left-k) .. width-1+(right-k). With a margin of 1 ("EPX") that is the
 * edge neighbours without the corners. */
#define MERVALO_MARGIN_CROSS 1u
/* The outermost corner pixels of the rectangle, (-left, -above),
 * (width-1+right, -above), (-left, height-1+below) and
 * (width-1+right, height-1+below), are not read. */
#define MERVALO_MARGIN_NO_TOP_LEFT 2u
#define MERVALO_MARGIN_NO_TOP_RIGHT 4u
#define MERVALO_MARGIN_NO_BOTTOM_LEFT 8u
#define MERVALO_MARGIN_NO_BOTTOM_RIGHT 16u
#define MERVALO_MARGIN_NO_CORNERS                                          \
    (MERVALO_MARGIN_NO_TOP_LEFT | MERVALO_MARGIN_NO_TOP_RIGHT |            \
     MERVALO_MARGIN_NO_BOTTOM_LEFT | MERVALO_MARGIN_NO_BOTTOM_RIGHT)

struct mervalo_facts {
    const char *name;   /* as mervalo_name gives it */
    uint32_t scale;     /* as mervalo_size applies it */
    /* The margin read around the image: columns left and right, rows above
     * and below, and which of those positions (MERVALO_MARGIN_*). */
    uint32_t margin_left, margin_right, margin_above, margin_below;
    uint32_t margin_shape;
    /* The smallest source width and height the filter takes; 0: any. */
    uint32_t min_width, min_height;
    /* The filter paints a fixed pattern into every block (colour stripes)
     * rather than shaping edges across blocks. A host that renders
     * transparency beside the colours gives each block its source pixel's
     * alpha instead of rendering the alpha through the filter, which would
     * stripe it. */
    bool alpha_by_block;
    /* The filter reads the rows above and below a row but no rows beyond
     * the image: its edge rows stand in for them. A band of rows rendered
     * as an image of its own then differs from the whole render at its
     * first and last row; mervalo_render_band redoes those. */
    bool edge_rows_stand_in;
};

/* Static functions; in C++14 and later usable in constant expressions. */
#if defined(__cplusplus) && __cplusplus >= 201402L
#  define MERVALO_HEADER_FUNCTION static constexpr
#  define MERVALO_HEADER_TABLE constexpr
#else
#  define MERVALO_HEADER_FUNCTION static inline
#  define MERVALO_HEADER_TABLE static const
#endif

/* The facts of filter id; those of "None" for every id from 14 up. */
MERVALO_HEADER_FUNCTION struct mervalo_facts mervalo_facts_of(uint32_t id) {
    MERVALO_HEADER_TABLE struct mervalo_facts facts[MERVALO_FILTER_COUNT] = {
        /* name          scale  margin: l  r  a  b  shape                         minimum: w  h  alpha by block, edge rows stand in */
        {"None",         1,             0, 0, 0, 0, 0,                                     0, 0, false, false},
        {"EPX",          2,             1, 1, 1, 1, MERVALO_MARGIN_CROSS,                  0, 0, false, false},
        {"EPX Plus",     2,             2, 2, 2, 2, MERVALO_MARGIN_CROSS,                  0, 0, false, false},
        {"Scale2x",      2,             0, 0, 0, 0, 0,                                     2, 2, false, true},
        {"Scale3x",      3,             0, 0, 0, 0, 0,                                     2, 2, false, true},
        {"2xSaI",        2,             1, 2, 1, 2, MERVALO_MARGIN_NO_BOTTOM_RIGHT,        0, 0, false, false},
        {"Super 2xSaI",  2,             1, 2, 1, 2, 0,                                     0, 0, false, false},
        {"Super Eagle",  2,             1, 2, 1, 2, MERVALO_MARGIN_NO_CORNERS,             0, 0, false, false},
        {"HQ2x",         2,             0, 0, 0, 0, 0,                                     0, 2, false, true},
        {"HQ2xS",        2,             1, 1, 0, 0, 0,                                     0, 2, false, true},
        {"HQ3x",         3,             0, 0, 0, 0, 0,                                     0, 0, false, true},
        {"HQ3xS",        3,             0, 0, 0, 0, 0,                                     0, 0, false, true},
        {"LQ2x",         2,             0, 0, 0, 0, 0,                                     0, 0, false, true},
        {"Phosphor3x",   3,             0, 0, 0, 0, 0,                                     0, 0, true, false},
    };
    return facts[id < MERVALO_FILTER_COUNT ? id : 0];
}

/* The widest margin any filter reads on any side: a source framed by this
 * many pixels on every side serves every filter. */
MERVALO_HEADER_FUNCTION uint32_t mervalo_widest_margin(void) {
    uint32_t widest = 0;
    for (uint32_t id = 0; id < MERVALO_FILTER_COUNT; ++id) {
        const struct mervalo_facts f = mervalo_facts_of(id);
        const uint32_t sides[4] = {f.margin_left, f.margin_right, f.margin_above, f.margin_below};
        for (unsigned side = 0; side < 4; ++side) widest = sides[side] > widest ? sides[side] : widest;
    }
    return widest;
}

/*
 * Bands: a host may render an image in horizontal bands, each on a thread of
 * its own, with the same result as one render of the whole image. Band
 * [first, first + count) of a width x height source writes its block rows
 * of the whole image's destination (dst and src are those of the whole
 * image) exactly as mervalo_render(id, dst, dst_pitch, src, src_pitch,
 * width, height) writes them. The band renders as an image of its own; a
 * filter that reads rows beyond the band through the margin reads the
 * image's own rows there, and for a filter whose edge rows stand in for
 * missing ones the band's first and last row are rendered again from
 * their true neighbours, into `scratch`: at least
 * mervalo_band_scratch(id, width) pixels that the call alone uses (one per
 * thread). `render` is mervalo_render, linked or looked up.
 */
typedef void (*mervalo_render_function)(uint32_t id, uint32_t *dst, int32_t dst_pitch, const uint32_t *src,
                                        int32_t src_pitch, uint32_t width, uint32_t height);

/* The scratch pixels a band render of filter id needs; 0 when none. */
MERVALO_HEADER_FUNCTION uint32_t mervalo_band_scratch(uint32_t id, uint32_t width) {
    const struct mervalo_facts f = mervalo_facts_of(id);
    return f.edge_rows_stand_in ? 3 * f.scale * f.scale * width : 0;
}

/* Row `row` of an image whose rows lie `pitch` bytes apart, in unsigned
 * arithmetic of the address's width, so that no offset overflows. */
static inline uint32_t *mervalo_band_row(const uint32_t *base, int32_t pitch, uint32_t row) {
    return (uint32_t *)((uintptr_t)base + (uintptr_t)row * (uintptr_t)(intptr_t)pitch);
}

/* Renders source row r of the image from its true neighbours into scratch
 * and copies its block row to dst. */
static inline void mervalo_band_redo_row(mervalo_render_function render, uint32_t id, uint32_t *dst, int32_t dst_pitch,
                                         const uint32_t *src, int32_t src_pitch, uint32_t width, uint32_t height,
                                         uint32_t r, uint32_t *scratch) {
    const uint32_t scale = mervalo_facts_of(id).scale;
    const uint32_t low = r > 0 ? r - 1 : r, high = r + 1 < height ? r + 1 : r;
    const int32_t scratch_pitch = (int32_t)(4 * scale * width);
    uint32_t k, x;
    render(id, scratch, scratch_pitch, mervalo_band_row(src, src_pitch, low), src_pitch, width, high - low + 1);
    for (k = 0; k < scale; ++k) {
        const uint32_t *from = mervalo_band_row(scratch, scratch_pitch, (r - low) * scale + k);
        uint32_t *to = mervalo_band_row(dst, dst_pitch, r * scale + k);
        for (x = 0; x < scale * width; ++x) to[x] = from[x];
    }
}

static inline void mervalo_render_band(mervalo_render_function render, uint32_t id, uint32_t *dst, int32_t dst_pitch,
                                       const uint32_t *src, int32_t src_pitch, uint32_t width, uint32_t height,
                                       uint32_t first, uint32_t count, uint32_t *scratch) {
    const struct mervalo_facts f = mervalo_facts_of(id);
    const uint32_t last = first + count - 1;
    if (count == 0) return;
    render(id, mervalo_band_row(dst, dst_pitch, first * f.scale), dst_pitch, mervalo_band_row(src, src_pitch, first),
           src_pitch, width, count);
    if (!f.edge_rows_stand_in) return;
    if (first > 0 || (first == last && last + 1 < height))
        mervalo_band_redo_row(render, id, dst, dst_pitch, src, src_pitch, width, height, first, scratch);
    if (last != first && last + 1 < height)
        mervalo_band_redo_row(render, id, dst, dst_pitch, src, src_pitch, width, height, last, scratch);
}

#endif /* MERVALO_H */
