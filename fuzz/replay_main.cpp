// Runs a fuzz target without libFuzzer, over saved inputs and over
// pseudo-random ones, so that any compiler and the ordinary test run can
// exercise it:
//
//     TARGET_replay [--random COUNT] [FILE | DIRECTORY]...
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

void run_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

void run_random(unsigned long count) {
    std::mt19937 rng(20261222);
    std::vector<std::uint8_t> bytes;
    for (unsigned long i = 0; i < count; ++i) {
        bytes.resize(rng() % 2048);
        for (std::uint8_t& b : bytes) b = std::uint8_t(rng());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--random" && i + 1 < argc) {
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
