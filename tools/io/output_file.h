// Output files that appear whole or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <signal.h>

#include "byte_sink.h"

namespace mervalo::tool {

// Writes bytes to `path` ("-" is stdout). A regular file, new or existing, is written through a
// temporary file in its directory, flushed to disk and renamed over it, keeping an existing file's
// permission bits; a symbolic link is followed and its target replaced so. A device, FIFO or socket
// is opened and written directly (/dev/null, /dev/full). Returns false with a one-line `error`; on
// failure, and on SIGINT, SIGTERM or SIGHUP (see remove_temporaries_on_signals), no temporary file
// is left beside the path.
bool write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           std::string& error);

// The same, refusing (before writing anything) when `path` names the same file as any of `inputs`,
// whatever the spelling (links, relative paths, standard input as "-").
bool write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           std::span<const std::string> inputs, std::string& error);

// An output written as it is made, that appears whole or not at all: a regular file (new or
// existing, or the target of a symbolic link) through a temporary file in its directory, flushed to
// disk and renamed over it by commit(), keeping an existing file's permission bits; standard output
// ("-"), a device, a FIFO or a socket held in memory and written by commit(). What was written can
// be discarded to begin again (restart). Without commit() nothing reaches the path.
class streamed_output : public byte_sink {
public:
    streamed_output();
    ~streamed_output() override;
    streamed_output(const streamed_output&) = delete;
    streamed_output& operator=(const streamed_output&) = delete;

    // False with a one-line `error` when the path cannot be written, or names the same file as any
    // of `inputs` (whatever the spelling: links, relative paths, standard input as "-").
    bool open(const std::string& path, std::span<const std::string> inputs, std::string& error);
    // A failure is kept and reported by commit().
    void write(std::span<const std::uint8_t> bytes) override;
    void restart() override;
    bool commit(std::string& error);

private:
    struct state;
    std::unique_ptr<state> state_;
};

// Whether output files are flushed to disk (file and directory) before they replace a path; on by
// default, so that a power loss leaves the old file or the new one.
void set_flush_to_disk(bool flush);

// Installs handlers for SIGINT, SIGTERM and SIGHUP (those not ignored) that remove the temporary
// files being written and then end the process with the signal's status.
void remove_temporaries_on_signals();

// Holds off the ending signals (SIGINT, SIGTERM, SIGHUP) in the calling thread while it lives, so
// that the handler sees every temporary file that exists and none that has become the output. A
// thread started meanwhile keeps them held for good: threads that write no files take none, and a
// signal goes to a thread that holds it off while it creates or renames one.
class ending_signals_held {
public:
    ending_signals_held();
    ~ending_signals_held();
    ending_signals_held(const ending_signals_held&) = delete;
    ending_signals_held& operator=(const ending_signals_held&) = delete;

private:
    sigset_t previous_;
};

// Writes all of `bytes` to `descriptor`, again after interruptions; false with errno set on failure.
bool write_all(int descriptor, std::span<const std::uint8_t> bytes);

// Whether two paths name one existing file; "-" as `input` is standard input, as `output` stdout.
bool same_file(const std::string& output, const std::string& input);

}  // namespace mervalo::tool
