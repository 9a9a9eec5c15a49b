#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <limits>
#include <string_view>

namespace mervalo::tool {
namespace {

constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Whether the first eight bytes begin a PNG, a GIF or a WebP (a RIFF file).
bool starts_as_image(const std::vector<std::uint8_t>& bytes) {
    const auto starts_with = [&](std::string_view prefix) {
        return std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    };
    return std::equal(png_signature, std::end(png_signature), bytes.begin()) || starts_with("GIF8") ||
           starts_with("RIFF");
}

}  // namespace

std::uint64_t max_png_bytes(std::uint64_t max_pixels) {
    const std::uint64_t ceiling = std::numeric_limits<std::uint64_t>::max() / 16;
    return max_pixels >= ceiling ? ceiling : max_pixels * 9 + (std::uint64_t{16} << 20);
}

bool read_input_file(const std::string& path, std::uint64_t max_bytes, std::vector<std::uint8_t>& bytes,
                     std::string& error) {
    const bool standard_input = path == "-";
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int descriptor =
        standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    const auto refuse = [&](const char* why) {
        if (!standard_input) ::close(descriptor);
        error = why;
        return false;
    };
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return refuse("cannot read it");
    if (S_ISDIR(status.st_mode)) return refuse("is a directory");
    // Files and pipes are read to their end, waiting for a pipe's writer; a device stays
    // non-blocking and is refused when it has nothing to read at once.
    const bool waits = S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode);
    if (!standard_input && waits) {
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse("cannot read it");
    }
    bytes.clear();
    bool ok = true;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno == EAGAIN ? std::string("not a regular file, and nothing to read from it")
                                    : std::string("cannot read: ") + std::strerror(errno);
            ok = false;
            break;
        }
        if (got == 0) {
            // A FIFO without a writer ends before its first byte.
            if (bytes.empty() && S_ISFIFO(status.st_mode) && !standard_input) {
                error = "not a regular file, and a pipe with no writer";
                ok = false;
            }
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
            error = "file is larger than any PNG within the pixel limit (" + std::to_string(max_bytes) + " bytes)";
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() >= sizeof png_signature && !starts_as_image(bytes)) break;
    }
    if (!standard_input) ::close(descriptor);
    return ok;
}

}  // namespace mervalo::tool
