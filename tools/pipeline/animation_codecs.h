// The readers and writers of each animated format, behind animation.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "animation.h"

namespace mervalo::tool {

bool probe_gif(std::span<const std::uint8_t> bytes, animation_size& size, std::string& error);
bool decode_gif(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels, animation& out, std::string& error);
bool encode_gif(const animation& frames, std::vector<std::uint8_t>& bytes, std::string& error);

bool probe_webp(std::span<const std::uint8_t> bytes, animation_size& size, std::string& error);
bool decode_webp(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels, animation& out, std::string& error);
bool encode_webp(const animation& frames, png_compression level, band_runner& bands, std::vector<std::uint8_t>& bytes,
                 std::string& error);

// PNG files with an animation control chunk; encode_apng writes one for a still image too.
// Whether a PNG holds an animation control chunk before its image data.
bool holds_animation_control(std::span<const std::uint8_t> bytes);
bool probe_apng(std::span<const std::uint8_t> bytes, animation_size& size, std::string& error);
bool decode_apng(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels, animation& out, std::string& error);
bool encode_apng(const animation& frames, png_compression level, band_runner& bands, std::vector<std::uint8_t>& bytes,
                 std::string& error);

// "frame 3 (10x10 at 20,0) lies outside the 16x16 canvas" when the rectangle does; empty otherwise.
std::string outside_canvas(std::uint64_t frame, std::uint64_t x, std::uint64_t y, std::uint64_t width,
                           std::uint64_t height, std::uint32_t canvas_width, std::uint32_t canvas_height);

}  // namespace mervalo::tool
