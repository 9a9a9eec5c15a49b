// Reads a fuzzer's input as a stream of choices; past its end every choice
// is 0, so that every input, the empty one included, is a valid case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mervalo::fuzz {

class input_bytes {
public:
    input_bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() {
        if (next_ == size_) return 0;
        return data_[next_++];
    }

    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= std::uint32_t(byte()) << (8 * i);
        return value;
    }

    // What is left.
    std::vector<std::uint8_t> rest() {
        std::vector<std::uint8_t> bytes(data_ + next_, data_ + size_);
        next_ = size_;
        return bytes;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
};

}  // namespace mervalo::fuzz
