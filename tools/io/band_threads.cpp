/*
 * Shares numbered tasks between threads. band_threads keeps its threads waiting between runs: run
 * publishes the work under the mutex, works along as worker 0 and returns once no task is active.
 * run_jobs sits above it and gives each thread that takes jobs its own band_threads.
 */
#include "band_threads.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "output_file.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace mervalo::tool {

std::uint32_t available_cores() {
#if defined(__linux__)
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<std::uint32_t>(CPU_COUNT(&set));
#endif
    // hardware_concurrency returns 0 when it cannot tell.
    return std::max(1u, std::thread::hardware_concurrency());
}

band_threads::band_threads(std::uint32_t workers) {
    // The band threads write no files: they take no ending signals (see ending_signals_held).
    const ending_signals_held held;
    try {
        for (std::uint32_t worker = 1; worker < workers; ++worker) threads_.emplace_back(&band_threads::serve, this, worker);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones running share the bands.
    }
}

band_threads::~band_threads() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    started_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

// Calls must not overlap, since they share one set of counters.
void band_threads::run(std::uint32_t count, const task& work) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        work_ = &work;
        count_ = count;
        next_ = 0;
        ++generation_;
    }
    started_.notify_all();
    take_tasks(0);
    std::unique_lock<std::mutex> lock(mutex_);
    // take_tasks(0) returns once every task is claimed, so only those still running on other
    // threads are left to wait for.
    ended_.wait(lock, [&] { return active_ == 0; });
    work_ = nullptr;
}

void band_threads::take_tasks(std::uint32_t worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (next_ < count_) {
        const std::uint32_t index = next_++;
        // Raised under the same lock as the claim, or run could see no active task while one is
        // about to start.
        ++active_;
        const task& work = *work_;
        lock.unlock();
        work(index, worker);
        lock.lock();
        --active_;
    }
    if (active_ == 0) ended_.notify_all();
}

void band_threads::serve(std::uint32_t worker) {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing generations lets a thread that missed the notification still join the run;
            // a late one finds no tasks left and waits again.
            started_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        take_tasks(worker);
    }
}

void run_jobs(std::size_t count, std::uint32_t threads, std::uint32_t band_workers,
              const std::function<void(std::size_t job, band_runner& bands)>& work) {
    std::atomic<std::size_t> next{0};
    const auto take_jobs = [&] {
        band_threads bands(band_workers);
        for (std::size_t job = next++; job < count; job = next++) work(job, bands);
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t i = 1; i < std::min<std::size_t>(threads, count); ++i) helpers.emplace_back(take_jobs);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones running share the jobs.
    }
    take_jobs();
    // The helpers hold references to this function's locals, so they must end first.
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace mervalo::tool
