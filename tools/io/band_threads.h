// A band runner with threads of its own: the calling thread and workers() - 1 more.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bands.h"

namespace mervalo::tool {

// The cores this process may run on (its affinity where the system tells it), at least 1.
std::uint32_t available_cores();

// Runs jobs 0 .. count - 1 on up to `threads` threads (the caller's among them; fewer when the
// system refuses more), each thread with band threads of `band_workers` workers of its own for the
// jobs it takes; returns when every job is done. Jobs do not throw.
void run_jobs(std::size_t count, std::uint32_t threads, std::uint32_t band_workers,
              const std::function<void(std::size_t job, band_runner& bands)>& work);

class band_threads : public band_runner {
public:
    // Starts workers - 1 threads (fewer when the system refuses more).
    explicit band_threads(std::uint32_t workers);
    ~band_threads() override;
    band_threads(const band_threads&) = delete;
    band_threads& operator=(const band_threads&) = delete;

    std::uint32_t workers() const override { return static_cast<std::uint32_t>(threads_.size()) + 1; }
    // Hands the tasks out to the threads and the caller. Tasks do not throw (a band's render and
    // the work on its rows allocate nothing).
    void run(std::uint32_t count, const task& work) override;

private:
    void serve(std::uint32_t worker);
    // Runs tasks of the current run until none is left to begin.
    void take_tasks(std::uint32_t worker);

    std::mutex mutex_;
    std::condition_variable started_, ended_;
    const task* work_ = nullptr;
    std::uint32_t count_ = 0, next_ = 0, active_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace mervalo::tool
