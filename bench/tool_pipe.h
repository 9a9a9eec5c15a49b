// The tool's `pipe` command run as a process on the busy frame, for its frame rate next to the
// library's own.
#pragma once

#include <cstdint>
#include <string>

#include "sources.h"

namespace mervalo::bench {

// The cores this process may run on, which the tool takes by default.
std::uint32_t cores_available();

// Seconds that `mervalo pipe -f filter -j jobs` takes to turn `frames` copies of `frame` into
// frames on /dev/null, fed through a pipe by this process as fast as the tool takes them; negative
// when the tool cannot be run or fails.
double pipe_seconds(const std::string& filter, std::uint32_t jobs, const source_image& frame, std::uint32_t frames);

}  // namespace mervalo::bench
