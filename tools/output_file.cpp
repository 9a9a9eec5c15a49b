/*
 * Writes a whole buffer either to standard output or to a temporary file that is then renamed over
 * the destination, so that the path shows its former content until the new one is complete. The
 * overload that takes inputs first compares the destination with each of them and then hands over
 * to the plain one. Errors are reported as one line built from errno.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace mervalo::tool {
namespace {

std::string directory_of(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Reads errno, so it has to be called before another system call can change it.
std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// A new output file gets the permissions a plain create would give it (mkstemp makes it 0600). The
// umask can only be read by setting it, so that happens once.
mode_t file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // A umask of 022, for example, gives 0666 & ~022 = 0644.
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

bool write_all(int descriptor, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the bytes: if 4 of 10 are taken, the next round offers the
        // remaining 6.
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
    struct stat first {}, second {};
    // stat follows symbolic links, so a link and its target compare equal by device and inode. A
    // destination that does not exist yet matches no input.
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
    if (path == "-") {
        if (!write_all(STDOUT_FILENO, bytes)) {
            error = failure("cannot write to standard output");
            return false;
        }
        return true;
    }
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        error = "cannot write " + path + ": it is a directory";
        return false;
    }
    // Made in the destination's own directory, since rename cannot move a file across file
    // systems. For out/a.png the template is out/.a.png.XXXXXX, whose six X's mkstemp replaces in
    // place.
    std::string temporary = directory_of(path) + "/." + std::filesystem::path(path).filename().string() + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        error = failure("cannot create a file in " + directory_of(path));
        return false;
    }
    bool ok = write_all(descriptor, bytes) && ::fchmod(descriptor, file_mode()) == 0;
    if (!ok) error = failure("cannot write " + path);
    // Closing comes first in the condition so that it happens even after a failed write. It can
    // itself report a delayed write error, but an earlier error message is kept.
    if (::close(descriptor) != 0 && ok) {
        ok = false;
        error = failure("cannot write " + path);
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = failure("cannot write " + path);
    }
    // Each failure after mkstemp ends here, so the temporary file is removed and the destination
    // has not been replaced.
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           std::span<const std::string> inputs, std::string& error) {
    // All inputs are compared before the first byte is written.
    for (const std::string& input : inputs) {
        if (same_file(path, input)) {
            error = "refusing to overwrite the input " + input + " with " + path;
            return false;
        }
    }
    return write_file_atomically(path, bytes, error);
}

}  // namespace mervalo::tool
