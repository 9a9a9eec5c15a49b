// Reading an input file whole, with a bound on its size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mervalo::tool {

// Reads the image file `path` ("-" is stdin) into `bytes`. Fails with a one-line `error` when it cannot
// be read or holds more than `max_bytes`, and without blocking for a FIFO that has no writer or a
// device with nothing to read. Reading stops after eight bytes that begin no PNG, GIF or WebP (an
// endless stream such as /dev/zero ends there); the decoder then refuses them.
bool read_input_file(const std::string& path, std::uint64_t max_bytes, std::vector<std::uint8_t>& bytes,
                     std::string& error);

// The largest PNG file worth reading for images of at most `max_pixels` pixels: 16-bit RGBA stored
// uncompressed, with generous room for other chunks.
std::uint64_t max_png_bytes(std::uint64_t max_pixels);

}  // namespace mervalo::tool
