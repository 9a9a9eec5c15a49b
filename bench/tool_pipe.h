// The tool's `pipe` command run as a process on the busy frame, for its frame rate next to the
// library's own.
#pragma once

#include <cstdint>
#include <string>

#include "sources.h"

namespace mervalo::bench {

// The cores this process may run on, which the tool takes by default.
std::uint32_t cores_available();

// How the frames reach the tool's standard input, as real producers hand them over: a regular file
// (a recording, read from the page cache), or a pipe that this process fills with plain writes of
// ffmpeg's output buffer size (a decoder upstream).
enum class frame_feed { file, pipe };

// The most frames a run from a file takes: its file stays in the page cache.
std::uint32_t max_file_frames(const source_image& frame);

// Seconds that `mervalo pipe -f filter -j jobs` takes to turn `frames` copies of `frame` into
// frames on /dev/null, fed by `feed` as fast as the tool takes them; negative when the tool cannot
// be run or fails.
double pipe_seconds(const std::string& filter, std::uint32_t jobs, const source_image& frame, std::uint32_t frames,
                    frame_feed feed);

}  // namespace mervalo::bench
