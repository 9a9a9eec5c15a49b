// `mervalo pipe`: raw video frames from standard input through one filter.
//
// A frame is width x height pixels of four bytes each, B, G, R, X, rows top to
// bottom without padding (ffmpeg's bgr0 and bgra). The fourth byte is
// ignored: it is cleared before filtering, so that two pixels of the same
// colour compare equal whatever it holds, and every output pixel gets 255
// there, which reads as opaque bgra and is ignored as bgr0.
#pragma once

#include <span>
#include <string>

#include "plugin.h"

namespace mervalo::tool {

int run_pipe(const plugin& filters, std::span<const std::string> args);

}  // namespace mervalo::tool
