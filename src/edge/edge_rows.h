// The row workers of the edge-rule filters: each plain row, the model, and
// its vector rows, which give the same blocks bit for bit and read exactly
// what the plain row may read (the pixels that do not fill a vector are
// finished by the plain row). EPX reads in[1..3] and one column beyond either
// end; EPX Plus in[0..4] and two columns; Scale2x, Scale3x and LQ2x in[1..3]
// of the image only. The list declares them (registry/filter_rows.h).
#pragma once

#include "registry/filter_rows.h"
