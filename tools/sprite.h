// The sample sprite that ships with the tool (assets/sprite.png).
#pragma once

#include "image.h"

namespace mervalo::tool {

// A 24 x 23 mushroom in six colours on a transparent background: outlines,
// diagonals, round spots and one-pixel details for the filters to work on.
image sample_sprite();

}  // namespace mervalo::tool
