// A request's result rendered and encoded as PNG band by band on a runner's workers, the bands'
// bytes handed on in order as they are made: the result is never held whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "bands.h"
#include "byte_sink.h"
#include "image.h"
#include "plugin.h"
#include "png_io.h"
#include "request.h"

namespace mervalo::tool {

// Renders `source` under `work` (which has passed check() for its size) and writes its PNG to `sink`.
// A result of a palette source is stored with that palette when every pixel is one of its entries
// (unless `truecolour`): it is encoded so first, and again as RGB or RGBA once a pixel is not.
// Throws std::bad_alloc when memory runs out.
// `render_time`, when given, is increased by the time the workers spent rendering (not encoding).
void render_png(const plugin& filters, const request& work, const image& source, bool truecolour,
                png_compression level, band_runner& bands, byte_sink& sink,
                std::chrono::nanoseconds* render_time = nullptr);

}  // namespace mervalo::tool
