// The memory a run may use at once, shared by the images it works on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace mervalo::tool {

// Half of the physical memory: room for the system and other programs.
std::uint64_t default_memory_budget();

// Bytes taken for each image before its work and given back after it: an image waits until enough
// is free, so that images are worked on at once only as far as they fit together.
class memory_budget {
public:
    explicit memory_budget(std::uint64_t bytes) : total_(bytes), free_(bytes) {}

    std::uint64_t total() const { return total_; }
    // Waits until `bytes` (at most the total) are free and takes them.
    void take(std::uint64_t bytes);
    void give_back(std::uint64_t bytes);

    // Bytes taken for as long as it lives.
    class share {
    public:
        share(memory_budget& budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) { budget_.take(bytes_); }
        ~share() { budget_.give_back(bytes_); }
        share(const share&) = delete;
        share& operator=(const share&) = delete;

    private:
        memory_budget& budget_;
        std::uint64_t bytes_;
    };

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    const std::uint64_t total_;
    std::uint64_t free_;
};

}  // namespace mervalo::tool
