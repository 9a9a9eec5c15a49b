// Output files that appear whole or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mervalo::tool {

// Writes bytes to `path` through a temporary file in the same directory and a rename; "-" is stdout.
// Returns false with a one-line `error`; on failure no file is left at `path` or beside it.
bool write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           std::string& error);

// The same, refusing (before writing anything) when `path` names the same file as any of `inputs`,
// whatever the spelling (links, relative paths).
bool write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes,
                           std::span<const std::string> inputs, std::string& error);

// Writes all of `bytes` to `descriptor`, again after interruptions; false with errno set on failure.
bool write_all(int descriptor, std::span<const std::uint8_t> bytes);

// Whether two paths name one existing file.
bool same_file(const std::string& a, const std::string& b);

}  // namespace mervalo::tool
