// Runs a program the way a shell would, with its standard input taken from a
// byte string and its output and error collected; `run_tool` runs this build's
// `mervalo` (MERVALO_TOOL) with its plug-in (MERVALO_PLUGIN_PATH).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mervalo::tool::testing {

struct process_result {
    int exit_code = -1;  // -1 when killed by a signal
    long peak_kilobytes = 0;  // the most memory it held at once (resident)
    std::string output;
    std::string error;
};

inline std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void write_whole_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A fresh directory under the system's temporary directory, removed with the object.
class scratch_directory {
public:
    scratch_directory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mervalo-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~scratch_directory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Where a process's standard input comes from: a regular file, or a pipe that this process writes.
enum class input_kind { file, pipe };

// Runs `arguments` (the first is the program, looked up on PATH) with `input`
// on its standard input and `environment` added to this process's own.
inline process_result run_process(const std::vector<std::string>& arguments, const std::string& input = {},
                                  const std::vector<std::string>& environment = {},
                                  input_kind from = input_kind::file) {
    scratch_directory files;
    const auto in = files.path() / "in", out = files.path() / "out", err = files.path() / "err";
    int feed[2] = {-1, -1};
    if (from == input_kind::pipe && ::pipe2(feed, O_CLOEXEC) != 0) return {};
    if (from == input_kind::file) write_whole_file(in, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (from == input_kind::pipe) posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
    else posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> variables = environment;
    for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    process_result result;
    pid_t child = 0;
    const int failure = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (from == input_kind::pipe) {
        ::close(feed[0]);
        // The process may stop reading early: what it leaves is dropped, on a thread of its own that
        // the closed pipe's signal stays pending on, and is dropped with.
        std::thread([descriptor = feed[1], &input] {
            sigset_t broken_pipe;
            sigemptyset(&broken_pipe);
            sigaddset(&broken_pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
            for (std::size_t done = 0; done < input.size();) {
                const ssize_t wrote = ::write(descriptor, input.data() + done, input.size() - done);
                if (wrote <= 0) break;
                done += static_cast<std::size_t>(wrote);
            }
            ::close(descriptor);
        }).join();
    }
    if (failure != 0) {
        result.error = "cannot start " + arguments[0];
        return result;
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(child, &status, 0, &usage) < 0) {
    }
    result.peak_kilobytes = usage.ru_maxrss;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = read_whole_file(out);
    result.error = read_whole_file(err);
    return result;
}

// `mervalo ARGUMENTS...`, by default with MERVALO_PLUGIN naming this build's plug-in.
inline process_result run_tool(const std::vector<std::string>& arguments, const std::string& input = {},
                               const std::vector<std::string>& environment = {"MERVALO_PLUGIN=" MERVALO_PLUGIN_PATH},
                               input_kind from = input_kind::file) {
    std::vector<std::string> command = {MERVALO_TOOL};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_process(command, input, environment, from);
}

}  // namespace mervalo::tool::testing
