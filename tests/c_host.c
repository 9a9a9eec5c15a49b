/* The public header compiled as C: a host that links the library and uses
 * every export. Exits non-zero on the first wrong answer. */
#include <stdio.h>
#include <string.h>

#include "mervalo.h"

int main(void) {
    uint32_t src[3 * 3], dst[9 * 9];
    uint32_t w = 0, h = 0, i;
    if (strncmp(mervalo_supported(), "EPX;EPX Plus;", sizeof "EPX;EPX Plus;" - 1) != 0) return 1;
    if (strcmp(mervalo_name(MERVALO_FILTER_COUNT), "None") != 0) return 2;
    mervalo_size(11, &w, &h, 3, 3);
    if (w != 9 || h != 9) return 3;
    for (i = 0; i < 9; ++i) src[i] = 0x336699u;
    mervalo_render(4, dst, (int32_t)(w * 4), src, 3 * 4, 3, 3); /* Scale3x */
    for (i = 0; i < 81; ++i)
        if (dst[i] != 0x336699u) return 4;
    /* The header's facts as C: the library's names and scales, "None" out of
     * range, no margin beyond the widest. */
    for (i = 0; i < MERVALO_FILTER_COUNT; ++i) {
        const struct mervalo_facts facts = mervalo_facts_of(i);
        const uint32_t widest = mervalo_widest_margin();
        mervalo_size(i, &w, &h, 1, 1);
        if (strcmp(facts.name, mervalo_name(i)) != 0 || facts.scale != w) return 5;
        if (facts.margin_left > widest || facts.margin_right > widest || facts.margin_above > widest ||
            facts.margin_below > widest)
            return 6;
    }
    if (strcmp(mervalo_facts_of(MERVALO_FILTER_COUNT).name, "None") != 0) return 7;
    puts("c host: ok");
    return 0;
}
