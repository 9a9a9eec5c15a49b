/*
 * Sets, parses and prints memory sizes, and makes threads wait for their share of a common budget.
 * take and give_back change one free count under a mutex; each take needs a matching give_back of
 * the same size, or later callers may wait forever.
 */
#include "memory_budget.h"

#include <unistd.h>

#include <cstdio>

#include "arguments.h"

namespace mervalo::tool {

std::uint64_t default_memory_budget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it cannot tell; the budget is then 4 GiB.
    if (pages <= 0 || page_size <= 0) return std::uint64_t{4} << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2;
}

bool parse_memory_option(std::string_view value, std::uint64_t& bytes, std::string& error) {
    static constexpr std::string_view units = "KMG";
    std::string_view digits = value;
    unsigned shift = 0;
    if (!digits.empty() && units.find(digits.back()) != std::string_view::npos) {
        // The position in "KMG" gives the power of 1024: M is at index 1, so the shift is 20 and
        // "512M" becomes 512 << 20.
        shift = 10 * static_cast<unsigned>(units.find(digits.back()) + 1);
        digits.remove_suffix(1);
    }
    // At most 12 digits: 999 TiB in K, far beyond any machine, and no overflow in G.
    if (!parse_count(digits, 12, bytes)) {
        error = "--memory expects a whole number of bytes with an optional K, M or G, got '" + std::string(value) + "'";
        return false;
    }
    bytes <<= shift;
    return true;
}

std::string format_bytes(std::uint64_t bytes) {
    char text[32];
    if (bytes >= std::uint64_t{1} << 30)
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
    else
        std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

void memory_budget::take(std::uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A request above the total would never be met.
    freed_.wait(lock, [&] { return free_ >= bytes; });
    free_ -= bytes;
}

void memory_budget::give_back(std::uint64_t bytes) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_ += bytes;
    }
    // Waiters ask for different amounts, so all are woken: a single one might still lack room
    // while another would fit.
    freed_.notify_all();
}

}  // namespace mervalo::tool
