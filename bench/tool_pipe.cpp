/*
 * Times an external tool run as a child process that turns copies of one frame on standard input
 * into output on /dev/null. The frame's rows are packed once without their margin, and those bytes
 * are either repeated into a temporary file, kept per frame count until exit, or written into a
 * pipe while the child runs. The clock covers the spawn, the feeding and the wait for exit, and
 * any failure on the way yields -1 instead of a time.
 */
#include "tool_pipe.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mervalo::bench {
namespace {

// ffmpeg writes its output through a buffer of this size, one write() per buffer.
constexpr std::size_t producer_write_bytes = 32 << 10;

// A file of frames read from the page cache: about a gigabyte at most.
constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 30;

// The frame as raw bgr0 bytes: its rows without the margin.
const std::vector<pixel>& raw_frame(const source_image& frame) {
    // Gathered on the first call only, so every later call must pass the same frame to get its own
    // pixels back.
    static const std::vector<pixel> words = [&] {
        std::vector<pixel> rows;
        for (std::uint32_t y = 0; y < frame.height(); ++y) {
            // The pitch counts bytes, so the row is found through a char pointer before going back
            // to pixels.
            const auto* row = reinterpret_cast<const pixel*>(reinterpret_cast<const char*>(frame.origin()) +
                                                             std::ptrdiff_t{frame.pitch()} * y);
            rows.insert(rows.end(), row, row + frame.width());
        }
        return rows;
    }();
    return words;
}

std::size_t frame_bytes(const source_image& frame) { return raw_frame(frame).size() * sizeof(pixel); }

bool write_all(int descriptor, const char* bytes, std::size_t size) {
    while (size > 0) {
        // A write may take fewer bytes than offered, so the loop moves on by what was taken.
        const ssize_t wrote = ::write(descriptor, bytes, std::min(size, producer_write_bytes));
        if (wrote <= 0) return false;
        bytes += wrote;
        size -= std::size_t(wrote);
    }
    return true;
}

// Files of `frames` copies of the frame, made once for each count and removed at exit.
class frame_files {
public:
    ~frame_files() {
        for (const auto& [frames, path] : paths_) std::remove(path.c_str());
    }

    // The path of the file of `frames` frames; empty when it cannot be written.
    const std::string& of(const source_image& frame, std::uint32_t frames) {
        std::string& path = paths_[frames];
        // An empty path marks a count without a file yet; since a failure leaves it empty, the
        // next call for that count tries again.
        if (!path.empty()) return path;
        std::string pattern = "/tmp/mervalo-bench-frames-XXXXXX";
        const int descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0) return path;
        const auto* bytes = reinterpret_cast<const char*>(raw_frame(frame).data());
        bool written = true;
        for (std::uint32_t i = 0; written && i < frames; ++i) written = write_all(descriptor, bytes, frame_bytes(frame));
        ::close(descriptor);
        if (written) path = pattern;
        else std::remove(pattern.c_str());
        return path;
    }

private:
    std::map<std::uint32_t, std::string> paths_;
};

}  // namespace

std::uint32_t cores_available() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return std::uint32_t(CPU_COUNT(&set));
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::uint32_t max_file_frames(const source_image& frame) {
    // A 1920x1080 frame takes 8294400 bytes, so 2^30 / 8294400 gives 129 frames; a frame above the
    // limit still gets 1.
    return std::uint32_t(std::max<std::uint64_t>(1, max_file_bytes / frame_bytes(frame)));
}

double pipe_seconds(const std::string& filter, std::uint32_t jobs, const source_image& frame, std::uint32_t frames,
                    frame_feed feed) {
    static frame_files files;
    int producer[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (feed == frame_feed::file) {
        // The file is complete before the clock starts, so making it is not timed.
        const std::string& path = files.of(frame, frames);
        if (path.empty()) return -1;
        posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), O_RDONLY, 0);
    } else {
        // Close-on-exec keeps the write end out of the child, which would otherwise hold its own
        // input open and never see its end. The copy made on descriptor 0 does not carry the flag.
        if (::pipe2(producer, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, producer[0], 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string size = std::to_string(frame.width()) + "x" + std::to_string(frame.height());
    const std::string job_count = std::to_string(jobs);
    std::vector<std::string> arguments = {MERVALO_TOOL, "--plugin", MERVALO_PLUGIN_PATH, "pipe", "-f", filter,
                                          "--size", size, "-j", job_count};
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, which must stay unchanged until the
    // spawn.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, MERVALO_TOOL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn nothing is written, but the pipe's ends are still closed below.
    bool fed = spawned == 0;
    if (feed == frame_feed::pipe) {
        ::close(producer[0]);
        // A tool that stops early closes the pipe: the write fails instead of ending this process.
        const auto ignored = std::signal(SIGPIPE, SIG_IGN);
        const auto* bytes = reinterpret_cast<const char*>(raw_frame(frame).data());
        for (std::uint32_t i = 0; fed && i < frames; ++i) fed = write_all(producer[1], bytes, frame_bytes(frame));
        ::close(producer[1]);
        std::signal(SIGPIPE, ignored);
    }
    int status = 0;
    // The write end is closed by now, so a tool reading to the end of its input can finish and the
    // wait can return.
    if (spawned != 0 || ::waitpid(child, &status, 0) != child) return -1;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    return fed && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed.count() : -1;
}

}  // namespace mervalo::bench
