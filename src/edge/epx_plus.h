// What the plain and the vector rows of EPX Plus share: the blend, and the
// roles through which every cell reads its neighbourhood.
#pragma once

#include "pixel/pixel.h"

namespace mervalo {

// floor(a/2) + floor(b/2) per byte, all four bytes: two odd values lose one.
constexpr pixel sum_of_halves(pixel a, pixel b) {
    return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu);
}

// The roles of cells (0, 0), (0, 1), (1, 0) and (1, 1), for single pixels or
// (with roles and neighbourhood of vectors) for four centres at once.
template <class Roles, class Neighbourhood>
struct block_roles {
    static Roles top_left(const Neighbourhood& n) {
        return {n.N, n.W, n.S, n.E, n.NE, n.SW, n.NN, n.WW, n.SS, n.EE};
    }
    static Roles top_right(const Neighbourhood& n) {
        return {n.N, n.E, n.S, n.W, n.NW, n.SE, n.NN, n.EE, n.SS, n.WW};
    }
    static Roles bottom_left(const Neighbourhood& n) {
        return {n.S, n.W, n.N, n.E, n.SE, n.NW, n.SS, n.WW, n.NN, n.EE};
    }
    static Roles bottom_right(const Neighbourhood& n) {
        return {n.S, n.E, n.N, n.W, n.SW, n.NE, n.SS, n.EE, n.NN, n.WW};
    }
};

}  // namespace mervalo
