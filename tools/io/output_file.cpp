#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

namespace mervalo::tool {
namespace {

std::string directory_of(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

std::atomic<bool> flush_to_disk{true};

// A new output file gets the permissions a plain create would give it (mkstemp makes it 0600). The
// umask can only be read by setting it, so that happens once.
mode_t file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// The temporary files being written, for the signal handler to remove. A slot is claimed by a
// writer and published to the handler once its directory and name are complete; every image a run
// writes at once has one (-j is at most 1024).
struct temporary_slot {
    std::atomic<bool> claimed{false}, live{false};
    int directory = -1;
    char name[NAME_MAX + 1];
};
temporary_slot temporaries[1040];

extern "C" void remove_temporaries_and_die(int signal_number) {
    for (temporary_slot& slot : temporaries)
        if (slot.live.load()) ::unlinkat(slot.directory, slot.name, 0);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

ending_signals_held::ending_signals_held() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : ending_signals) sigaddset(&held, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

ending_signals_held::~ending_signals_held() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

namespace {

// Six characters of a temporary file's name: unlikely to be the same twice, in one process or
// across processes; a name that exists is simply tried again.
std::string random_suffix() {
    static constexpr char characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static const std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<std::uint64_t>(::getpid()) << 40;
    static std::atomic<std::uint64_t> count{0};
    // splitmix64 of the seed and a count: every call a different, well-mixed number.
    std::uint64_t bits = seed + ++count * 0x9E3779B97F4A7C15;
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EB;
    bits ^= bits >> 31;
    std::string suffix;
    for (int i = 0; i < 6; ++i, bits /= 62) suffix += characters[bits % 62];
    return suffix;
}

// A temporary file beside the output, removed by the destructor unless it was renamed into place. It
// is made relative to its directory, opened on its own, so that its path is never longer than the
// output's: every output path the system takes takes a temporary file too.
class temporary_file {
public:
    explicit temporary_file(const std::string& target) {
        const ending_signals_held held;
        directory_ = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory_ < 0) return;
        // "." + name + "." + six characters, the name shortened so that the whole stays within a
        // name's limit (built by appending: GCC 12 warns falsely on "." + name + ".").
        std::string stem = ".";
        stem.append(std::filesystem::path(target).filename().string().substr(0, NAME_MAX - 8)).append(".");
        for (int attempt = 0; attempt < 100 && descriptor_ < 0; ++attempt) {
            name_ = stem + random_suffix();
            descriptor_ =
                ::openat(directory_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (descriptor_ < 0 && errno != EEXIST) break;
        }
        exists_ = descriptor_ >= 0;
        if (!exists_) return;
        for (temporary_slot& candidate : temporaries) {
            if (candidate.claimed.exchange(true)) continue;
            candidate.directory = directory_;
            std::memcpy(candidate.name, name_.c_str(), name_.size() + 1);
            candidate.live = true;
            slot_ = &candidate;
            break;
        }
    }
    ~temporary_file() {
        const ending_signals_held held;
        if (descriptor_ >= 0) ::close(descriptor_);
        if (exists_) ::unlinkat(directory_, name_.c_str(), 0);
        release();
        if (directory_ >= 0) ::close(directory_);
    }
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;

    int descriptor() const { return descriptor_; }

    // Closes the file; false with errno set when the close reports a failed write.
    bool close() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return ::close(descriptor) == 0;
    }

    bool rename_to(const std::string& target) {
        const ending_signals_held held;
        if (::renameat(directory_, name_.c_str(), AT_FDCWD, target.c_str()) != 0) return false;
        exists_ = false;
        release();
        return true;
    }

    // Flushes the directory, and so the rename, to disk.
    void flush_directory() const { ::fsync(directory_); }

private:
    void release() {
        if (slot_ == nullptr) return;
        slot_->live = false;
        slot_->claimed = false;
        slot_ = nullptr;
    }

    int directory_ = -1;
    std::string name_;
    int descriptor_ = -1;
    bool exists_ = false;
    temporary_slot* slot_ = nullptr;
};

// Where a write to `path` lands: the path itself, or the end of the chain of symbolic links it
// starts. Empty with errno ELOOP for a chain that does not end.
std::string followed_links(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length <= 0 || length == sizeof target) return current;
        const std::string next(target, static_cast<std::size_t>(length));
        current = next.front() == '/' ? next : directory_of(current) + "/" + next;
    }
    errno = ELOOP;
    return {};
}

// The identity of an input: "-" is whatever standard input is.
bool identify(const std::string& input, struct stat& status) {
    return input == "-" ? ::fstat(STDIN_FILENO, &status) == 0 : ::stat(input.c_str(), &status) == 0;
}

}  // namespace

void set_flush_to_disk(bool flush) { flush_to_disk = flush; }

void remove_temporaries_on_signals() {
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_die;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : ending_signals) sigaddset(&action.sa_mask, signal_number);
    // A signal the caller ignores (nohup, a background job) stays ignored.
    for (const int signal_number : ending_signals) {
        struct sigaction previous {};
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction(signal_number, &action, nullptr);
    }
}

bool write_all(int descriptor, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool same_file(const std::string& output, const std::string& input) {
    if (output == "-") return false;
    struct stat first {}, second {};
    if (::stat(output.c_str(), &first) != 0 || !identify(input, second)) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

struct streamed_output::state {
    std::string path, target;  // as given, and where the bytes land
    std::optional<temporary_file> temporary;
    std::vector<std::uint8_t> held;  // for a path written in place
    mode_t mode = 0;
    bool to_stdout = false;
    int error_number = 0;  // of the first failed write
};

streamed_output::streamed_output() : state_(std::make_unique<state>()) {}
streamed_output::~streamed_output() = default;

bool streamed_output::open(const std::string& path, std::span<const std::string> inputs, std::string& error) {
    for (const std::string& input : inputs) {
        if (same_file(path, input)) {
            error = "refusing to overwrite the input " + (input == "-" ? std::string("(standard input)") : input) +
                    " with " + path;
            return false;
        }
    }
    state& out = *state_;
    out.path = path;
    out.to_stdout = path == "-";
    if (out.to_stdout) return true;
    out.target = followed_links(path);
    if (out.target.empty()) {
        error = failure("cannot write " + path);
        return false;
    }
    struct stat existing {};
    if (::stat(out.target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            error = "cannot write " + path + ": it is a directory";
            return false;
        }
        // A device, FIFO or socket is written in place, never replaced.
        if (!S_ISREG(existing.st_mode)) return true;
        out.mode = existing.st_mode & 07777;
    } else {
        out.mode = file_mode();
    }
    out.temporary.emplace(out.target);
    if (out.temporary->descriptor() < 0) {
        error = failure("cannot create a file in " + directory_of(out.target));
        return false;
    }
    return true;
}

void streamed_output::write(std::span<const std::uint8_t> bytes) {
    state& out = *state_;
    if (out.error_number != 0) return;
    if (!out.temporary) {
        out.held.insert(out.held.end(), bytes.begin(), bytes.end());
    } else if (!write_all(out.temporary->descriptor(), bytes)) {
        out.error_number = errno;
    }
}

void streamed_output::restart() {
    state& out = *state_;
    out.held.clear();
    if (out.temporary && out.error_number == 0 &&
        (::ftruncate(out.temporary->descriptor(), 0) != 0 || ::lseek(out.temporary->descriptor(), 0, SEEK_SET) != 0))
        out.error_number = errno;
}

bool streamed_output::commit(std::string& error) {
    state& out = *state_;
    const auto failed = [&](const std::string& what) {
        error = failure(what);
        return false;
    };
    if (out.error_number != 0) {
        errno = out.error_number;
        return failed(out.to_stdout ? "cannot write to standard output" : "cannot write " + out.path);
    }
    if (out.to_stdout) return write_all(STDOUT_FILENO, out.held) || failed("cannot write to standard output");
    if (!out.temporary) {
        // Without a reader a FIFO fails at once (ENXIO) instead of blocking in open.
        const int descriptor = ::open(out.target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) return failed("cannot write " + out.path);
        const int flags = ::fcntl(descriptor, F_GETFL);
        const bool ok = flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
                        write_all(descriptor, out.held);
        const int write_error = errno;
        if (::close(descriptor) != 0 || !ok) {
            if (!ok) errno = write_error;
            return failed("cannot write " + out.path);
        }
        return true;
    }
    temporary_file& temporary = *out.temporary;
    const bool flush = flush_to_disk.load();
    if (::fchmod(temporary.descriptor(), out.mode) != 0 || (flush && ::fsync(temporary.descriptor()) != 0) ||
        !temporary.close() || !temporary.rename_to(out.target))
        return failed("cannot write " + out.path);
    if (flush) temporary.flush_directory();
    return true;
}

bool write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           std::span<const std::string> inputs, std::string& error) {
    streamed_output out;
    if (!out.open(path, inputs, error)) return false;
    out.write(bytes);
    return out.commit(error);
}

bool write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
    return write_file_atomically(path, bytes, {}, error);
}

}  // namespace mervalo::tool
