// The sample sprite that ships with the tool (assets/sprite.png).
#pragma once

#include <cstdint>

#include "image.h"

namespace mervalo::tool {

// A 24 x 23 mushroom in six colours inside a transparent border of two pixels
// (28 x 27 in all): outlines, diagonals, round spots and one-pixel details for
// the filters to work on, the outline's ends clear of the edges.
image sample_sprite();

// A width x height sheet of the sample sprite repeated from the top left, cut at the right and the
// bottom: a large image of pixel art.
image sample_sheet(std::uint32_t width, std::uint32_t height);

}  // namespace mervalo::tool
