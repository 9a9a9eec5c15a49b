// Raw frames read from a descriptor: a regular file at any offset, by any number of threads at
// once; anything else (a pipe, a terminal, a socket) in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mervalo::tool {

// Makes a pipe large (where the system allows it), so that a frame passes in fewer, larger reads
// and writes; leaves anything else as it is.
void enlarge_pipe(int descriptor);

class frame_input {
public:
    // Reads `descriptor`, which the caller keeps open; from its current offset when it is a file.
    explicit frame_input(int descriptor);

    // Whether the descriptor is open for reading.
    bool open() const { return open_; }
    // Whether bytes are read where they lie (read_at from several threads at once); otherwise they
    // come in turn, and read_at takes them in order.
    bool positional() const { return positional_; }

    // Reads bytes `offset` .. offset + size - 1 of the input into `into` (size = into.size()): fewer
    // when the input ends first; -1 with errno on a read error. A stream waits for its bytes, and
    // once `cancel` (a descriptor) is readable it ends as if the input did.
    std::ptrdiff_t read_at(std::uint64_t offset, std::span<std::byte> into, int cancel) const;

    // Moves the stream's next bytes, `size` at most, into the pipe `into` without copying them:
    // fewer when the input ends or the pipe fills first; -1 with errno on an error (EINVAL: this
    // input cannot be moved so). Waits for them as read_at does.
    std::ptrdiff_t splice_next(int into, std::size_t size, int cancel) const;

    // Leaves a file's offset after the `bytes` read, as a program reading them in turn would.
    void consumed(std::uint64_t bytes) const;

private:
    int descriptor_;
    bool open_ = false, positional_ = false;
    std::uint64_t start_ = 0;  // a file's offset when it came
};

}  // namespace mervalo::tool
