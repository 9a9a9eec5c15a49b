// Raw frames written to a descriptor in turn.
#pragma once

#include <cstddef>
#include <span>

namespace mervalo::tool {

class frame_output {
public:
    // Writes to `descriptor`, which the caller keeps open; a pipe is enlarged.
    explicit frame_output(int descriptor);

    // Writes all of `bytes`, again after interruptions; false with errno set on failure.
    bool write(std::span<const std::byte> bytes) const;

private:
    int descriptor_;
};

}  // namespace mervalo::tool
