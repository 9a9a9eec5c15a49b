// What the seed generators share: the directory from the command line and
// writing one seed file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace mervalo::fuzz {

// The directory a generator was given (created if need be), or null after a
// usage message.
inline const char* seed_directory(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return nullptr;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    return argv[1];
}

inline bool write_seed_file(const std::string& path, std::string_view bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    const bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out != nullptr && std::fclose(out) == 0 && written) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

}  // namespace mervalo::fuzz
