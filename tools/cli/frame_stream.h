// The threads that carry raw frames from an input through a frame_renderer to an output.
#pragma once

#include <cstdint>
#include <string>

#include "frame_input.h"
#include "frame_output.h"
#include "frame_render.h"

namespace mervalo::tool {

// The frames that are read ahead at once, and the bands rendered ahead of the writer per render
// thread: their buffers are what a run holds besides the workers' scratch.
inline constexpr std::uint32_t frames_in_flight = 3;
inline constexpr std::uint32_t bands_per_render_thread = 2;

// The bytes of buffers a run of `renderer` on `workers` render threads holds at most.
std::uint64_t stream_bytes(const frame_renderer& renderer, std::uint32_t workers);

// Copies frames from `input` to `output` through `renderer` until the input ends, in order, each
// frame written once all of it has come. A reader thread reads frames ahead; render workers (this
// thread and up to workers - 1 more, as many as the system starts) render bands, each from its
// frame's rows once they are read; a writer thread writes the bands in turn. Returns the exit code:
// 0; 4 when the input ends inside a frame or cannot be read; 5 when the output cannot be written or
// the reader and writer cannot be started; `error` tells why.
int stream_frames(const frame_renderer& renderer, const frame_input& input, const frame_output& output,
                  std::uint32_t workers, std::string& error);

}  // namespace mervalo::tool
