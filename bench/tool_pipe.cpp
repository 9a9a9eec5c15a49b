/*
 * Measures a child process's throughput: the frame is flattened into one block of pixels, a tool
 * is spawned with a pipe as its standard input, and the block is fed in once per frame. The clock
 * runs from just before the spawn until the child has been reaped, so process start and exit count
 * too. A failed step yields -1 instead of a time.
 */
#include "tool_pipe.h"

#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/uio.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mervalo::bench {
namespace {

// The frame as raw bgr0 bytes: its rows without the margin.
std::vector<pixel> raw_frame(const source_image& frame) {
    std::vector<pixel> words;
    for (std::uint32_t y = 0; y < frame.height(); ++y) {
        // The pitch counts bytes, not pixels, hence the step through a char pointer.
        const auto* row = reinterpret_cast<const pixel*>(reinterpret_cast<const char*>(frame.origin()) +
                                                         std::ptrdiff_t{frame.pitch()} * y);
        words.insert(words.end(), row, row + frame.width());
    }
    return words;
}

// Hands the bytes to the pipe without copying them (they stay unchanged), as a fast producer would.
bool feed_all(int descriptor, const char* bytes, std::size_t size) {
    while (size > 0) {
        iovec piece = {const_cast<char*>(bytes), size};
        // May take only part of the piece, so the loop advances by what was accepted.
        const ssize_t fed = ::vmsplice(descriptor, &piece, 1, 0);
        if (fed <= 0) return false;
        bytes += fed;
        size -= std::size_t(fed);
    }
    return true;
}

}  // namespace

std::uint32_t cores_available() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return std::uint32_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

double pipe_seconds(const std::string& filter, std::uint32_t jobs, const source_image& frame, std::uint32_t frames) {
    // Built on the first call only, so later calls feed that same frame; static storage keeps the
    // pages alive while the pipe refers to them.
    static const std::vector<pixel> bytes = raw_frame(frame);
    int feed[2];
    if (::pipe(feed) != 0) return -1;
    ::fcntl(feed[1], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
    // If the child kept this write end, its own input would never reach end of file.
    posix_spawn_file_actions_addclose(&actions, feed[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string size = std::to_string(frame.width()) + "x" + std::to_string(frame.height());
    const std::string job_count = std::to_string(jobs);
    std::vector<std::string> arguments = {MERVALO_TOOL, "--plugin", MERVALO_PLUGIN_PATH, "pipe", "-f", filter,
                                          "--size", size, "-j", job_count};
    std::vector<char*> argv;
    // These pointers refer into the strings of arguments, which must stay unchanged until the
    // spawn.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const auto started = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, MERVALO_TOOL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(feed[0]);
    bool fed = spawned == 0;
    for (std::uint32_t i = 0; fed && i < frames; ++i)
        fed = feed_all(feed[1], reinterpret_cast<const char*>(bytes.data()), bytes.size() * sizeof(pixel));
    ::close(feed[1]);
    int status = 0;
    // Waiting comes after closing the write end, since that close is what ends the child's input.
    if (spawned != 0 || ::waitpid(child, &status, 0) != child) return -1;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    return fed && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed.count() : -1;
}

}  // namespace mervalo::bench
