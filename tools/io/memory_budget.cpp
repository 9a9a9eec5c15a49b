/*
 * Takes half of the physical memory as the default budget and makes takers wait on a condition
 * variable until their bytes fit.
 */
#include "memory_budget.h"

#include <unistd.h>


namespace mervalo::tool {

std::uint64_t default_memory_budget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
    // When the system reports neither figure, the budget is a fixed 4 GiB.
    if (pages <= 0 || page_size <= 0) return std::uint64_t{4} << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2;
}

void memory_budget::take(std::uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return free_ >= bytes; });
    free_ -= bytes;
}

void memory_budget::give_back(std::uint64_t bytes) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_ += bytes;
    }
    // Wakes every waiter, because each waits for its own amount and a single one woken might still
    // not fit.
    freed_.notify_all();
}

}  // namespace mervalo::tool
