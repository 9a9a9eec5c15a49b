/*
 * Sends raw bytes to a descriptor through write_all, after enlarging it once at construction if it
 * is a pipe.
 */
#include "frame_output.h"

#include <cstdint>

#include "frame_input.h"
#include "output_file.h"

namespace mervalo::tool {

frame_output::frame_output(int descriptor) : descriptor_(descriptor) { enlarge_pipe(descriptor); }

bool frame_output::write(std::span<const std::byte> bytes) const {
    return write_all(descriptor_, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace mervalo::tool
