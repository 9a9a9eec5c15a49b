// Runs a fuzz target without libFuzzer, over saved inputs and over
// pseudo-random ones, so that any compiler and the ordinary test run can
// exercise it:
//
//     TARGET_replay [--max-rss-mb N] [--random COUNT] [FILE | DIRECTORY]...
//
// With --max-rss-mb, an input after which the process has ever held more
// than N megabytes is a finding, as libFuzzer's memory limit makes it.
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

long max_rss_mb = 0;  // 0: no limit

void run_one(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    if (max_rss_mb == 0) return;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (usage.ru_maxrss / 1024 > max_rss_mb) {
        std::fprintf(stderr, "%s: the process grew to %ld MB (limit %ld MB)\n", name.c_str(), usage.ru_maxrss / 1024,
                     max_rss_mb);
        std::exit(1);
    }
}

void run_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    run_one({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, path.string());
}

void run_random(unsigned long count) {
    std::mt19937 rng(20261222);
    std::vector<std::uint8_t> bytes;
    for (unsigned long i = 0; i < count; ++i) {
        bytes.resize(rng() % 2048);
        for (std::uint8_t& b : bytes) b = std::uint8_t(rng());
        run_one(bytes, "random input " + std::to_string(i));
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--max-rss-mb" && i + 1 < argc) {
            max_rss_mb = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--random" && i + 1 < argc) {
            const unsigned long count = std::strtoul(argv[++i], nullptr, 10);
            run_random(count);
            inputs += count;
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) run_file(entry.path()), ++inputs;
        } else {
            run_file(arg), ++inputs;
        }
    }
    std::printf("%lu inputs, no finding\n", inputs);
    return 0;
}
