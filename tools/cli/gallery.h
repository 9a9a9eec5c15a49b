// The page `mervalo compare` writes beside its images: index.html, self-contained.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervalo::tool {

struct gallery_image {
    std::string name;                 // caption: the filter's name, or "Original"
    std::string file;                 // PNG file name relative to the page
    std::uint32_t width = 0, height = 0;  // size of the PNG in pixels
    std::uint32_t scale = 1;          // its size over the original's
    double zoom = 1;                  // screen pixels per image pixel
    std::optional<std::chrono::nanoseconds> render_time;  // none for the original
};

struct gallery_page {
    std::string title;                // the input's file name
    std::vector<gallery_image> images;
    std::uint32_t zoom = 1;              // screen pixels per pixel of the original
    std::vector<std::uint32_t> zooms;    // the zooms the page offers; none: no controls
};

// `text` with & < > " ' replaced by character references.
std::string html_escaped(std::string_view text);

// A self-contained page that shows every image at its zoom with crisp pixels,
// each with its name, size and render time. With the zooms offered, every
// image is in a view of one size fitted to the window, all showing the same
// region of the original and panned and zoomed together, with a choice of zoom
// and background and two images compared side by side or flipped. Every text
// and file name is escaped; file names are also percent-encoded in the links.
std::string gallery_html(const gallery_page& page);

}  // namespace mervalo::tool
