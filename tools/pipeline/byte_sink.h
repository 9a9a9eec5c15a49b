// Where encoded bytes go, in order.
#pragma once

#include <cstdint>
#include <span>

namespace mervalo::tool {

class byte_sink {
public:
    virtual ~byte_sink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // Discards what came so far, to begin again.
    virtual void restart() = 0;
};

}  // namespace mervalo::tool
