#include "frame_input.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mervalo::tool {
namespace {

// Pipes this large (where the system allows it) take a frame in fewer, larger writes and reads.
constexpr int pipe_bytes = 1 << 20;

// Waits until `input` can be read; false when `cancel` became readable first.
bool input_ready(int input, int cancel) {
    pollfd descriptors[2] = {{input, POLLIN, 0}, {cancel, POLLIN, 0}};
    while (::poll(descriptors, 2, -1) < 0)
        if (errno != EINTR) return true;  // the read itself reports what is wrong
    return (descriptors[1].revents & POLLIN) == 0;
}

}  // namespace

void enlarge_pipe(int descriptor) {
#if defined(F_SETPIPE_SZ)
    // Fails on anything but a pipe, and past the system's limit: the pipe keeps its size then.
    ::fcntl(descriptor, F_SETPIPE_SZ, pipe_bytes);
#else
    (void)descriptor;
#endif
}

frame_input::frame_input(int descriptor) : descriptor_(descriptor) {
    struct stat status {};
    // A descriptor that cannot be read is closed to us: the tool puts a write-only /dev/null in the
    // place of a closed standard input.
    const int flags = ::fcntl(descriptor, F_GETFL);
    open_ = ::fstat(descriptor, &status) == 0 && flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
    if (!open_) return;
    const off_t offset = ::lseek(descriptor, 0, SEEK_CUR);
    positional_ = S_ISREG(status.st_mode) && offset >= 0;
    if (positional_) start_ = static_cast<std::uint64_t>(offset);
    else enlarge_pipe(descriptor);
}

std::ptrdiff_t frame_input::read_at(std::uint64_t offset, std::span<std::byte> into, int cancel) const {
    std::size_t done = 0;
    while (done < into.size()) {
        ssize_t got = 0;
        if (positional_) {
            got = ::pread(descriptor_, into.data() + done, into.size() - done,
                          static_cast<off_t>(start_ + offset + done));
        } else {
            if (!input_ready(descriptor_, cancel)) break;
            got = ::read(descriptor_, into.data() + done, into.size() - done);
        }
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(done);
}

std::ptrdiff_t frame_input::splice_next(int into, std::size_t size, int cancel) const {
    std::size_t done = 0;
    while (done < size && input_ready(descriptor_, cancel)) {
        // Not blocking: a full pipe ends the move instead of waiting for a reader.
        const ssize_t got =
            ::splice(descriptor_, nullptr, into, nullptr, size - done, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            return done > 0 ? static_cast<std::ptrdiff_t>(done) : -1;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(done);
}

void frame_input::consumed(std::uint64_t bytes) const {
    if (positional_) ::lseek(descriptor_, static_cast<off_t>(start_ + bytes), SEEK_SET);
}

}  // namespace mervalo::tool
