#include "gallery.h"

#include <cstdio>

namespace mervalo::tool {
namespace {

std::string format_duration(std::chrono::nanoseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", std::chrono::duration<double, std::milli>(time).count());
    return text;
}

std::string percent_encoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

constexpr const char* gallery_style = R"(body { margin: 1.5rem; background: #202124; color: #e8eaed; font: 15px/1.4 sans-serif; }
h1 { font-size: 1.3rem; font-weight: normal; margin: 0 0 0.3rem; }
p { margin: 0 0 1.2rem; color: #9aa0a6; }
.controls { margin: 0 0 1.2rem; display: flex; gap: 1.5rem; }
.gallery { display: flex; flex-wrap: wrap; gap: 1.5rem; align-items: flex-start; }
figure { margin: 0; max-width: 100%; }
.frame { max-width: calc(100vw - 3rem); overflow: auto; }
img { display: block; cursor: zoom-in; image-rendering: crisp-edges; image-rendering: pixelated; }
figure.actual img { cursor: zoom-out; }
body[data-background="checkerboard"] img {
  background: repeating-conic-gradient(#6b6b6b 0 25%, #8a8a8a 0 50%) 0 0 / var(--checker) var(--checker); }
body[data-background="black"] img { background: #000; }
body[data-background="white"] img { background: #fff; }
body[data-background="grey"] img { background: #808080; }
figcaption { margin-top: 0.4rem; }
.name { font-weight: bold; }
.details { color: #9aa0a6; font-size: 0.85rem; }
button { margin-left: 0.5rem; font-size: 0.8rem; }
)";

// Zoom, background, the click to one screen pixel per image pixel and the flip to the original. The
// checkerboard's squares are a whole number of original pixels (at least 8 screen pixels), so that
// they line up with the pixel grid of every image.
constexpr const char* gallery_script = R"(<script>
const zoomChoice = document.getElementById('zoom');
const backgroundChoice = document.getElementById('background');
function figures() { return [...document.querySelectorAll('figure')]; }
function layout(figure) {
  const img = figure.querySelector('img');
  const scale = Number(figure.dataset.scale), width = Number(figure.dataset.width), height = Number(figure.dataset.height);
  const zoom = Number(zoomChoice.value);
  const perOriginal = figure.classList.contains('actual') ? scale : zoom;
  img.width = width / scale * perOriginal;
  img.height = height / scale * perOriginal;
  const square = perOriginal * Math.ceil(8 / perOriginal);
  img.style.setProperty('--checker', 2 * square + 'px');
  const perPixel = perOriginal / scale, details = figure.querySelector('.details');
  details.textContent = details.textContent.replace(/shown at [0-9.]+/,
    'shown at ' + (Number.isInteger(perPixel) ? perPixel : perPixel.toFixed(2)));
}
function layoutAll() { figures().forEach(layout); }
for (const figure of figures()) {
  const img = figure.querySelector('img');
  img.addEventListener('click', () => { figure.classList.toggle('actual'); layout(figure); });
  const flip = figure.querySelector('button.flip');
  if (flip) flip.addEventListener('click', () => {
    const original = figure.classList.toggle('original');
    img.src = original ? document.querySelector('figure[data-scale="1"] img').getAttribute('src') : figure.dataset.file;
    flip.textContent = original ? 'show the result' : 'show the original';
    flip.setAttribute('aria-pressed', original);
  });
}
zoomChoice.addEventListener('change', layoutAll);
backgroundChoice.addEventListener('change', () => { document.body.dataset.background = backgroundChoice.value; });
document.body.dataset.background = backgroundChoice.value;
layoutAll();
</script>
)";

std::string zoom_text(double zoom) {
    char text[32];
    std::snprintf(text, sizeof text, zoom == static_cast<std::uint64_t>(zoom) ? "%.0f" : "%.2f", zoom);
    return text;
}

void append_figure(std::string& html, const gallery_image& picture) {
    const auto shown_width = static_cast<std::uint64_t>(picture.width * picture.zoom + 0.5);
    const auto shown_height = static_cast<std::uint64_t>(picture.height * picture.zoom + 0.5);
    const std::string file = html_escaped(percent_encoded(picture.file));
    html += "<figure data-scale=\"" + std::to_string(picture.scale) + "\" data-width=\"" +
            std::to_string(picture.width) + "\" data-height=\"" + std::to_string(picture.height) + "\" data-file=\"" +
            file + "\">\n<div class=\"frame\"><img src=\"" + file + "\" width=\"" + std::to_string(shown_width) +
            "\" height=\"" + std::to_string(shown_height) + "\" alt=\"" + html_escaped(picture.name) + "\"></div>\n";
    html += "<figcaption><span class=\"name\">" + html_escaped(picture.name) + "</span>";
    if (picture.scale != 1) html += "<button class=\"flip\" type=\"button\" aria-pressed=\"false\">show the original</button>";
    html += "<br>\n<span class=\"details\">" + std::to_string(picture.scale) + "x, " + std::to_string(picture.width) +
            " &times; " + std::to_string(picture.height) + " px, shown at " + zoom_text(picture.zoom) +
            "&times;";
    if (picture.render_time) html += ", " + format_duration(*picture.render_time);
    html += "</span></figcaption>\n</figure>\n";
}

void append_controls(std::string& html, const gallery_page& page) {
    html += "<div class=\"controls\">\n<label>Zoom <select id=\"zoom\">";
    for (const std::uint32_t zoom : page.zooms)
        html += "<option value=\"" + std::to_string(zoom) + "\"" + (zoom == page.zoom ? " selected" : "") + ">" +
                std::to_string(zoom) + "&times;</option>";
    html += "</select></label>\n<label>Background <select id=\"background\">";
    for (const char* background : {"checkerboard", "black", "white", "grey"})
        html += std::string("<option value=\"") + background + "\">" + background + "</option>";
    html += "</select></label>\n</div>\n";
}

}  // namespace

std::string html_escaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string gallery_html(const gallery_page& page) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       html_escaped(page.title) + " &middot; mervalo</title>\n<style>\n" + gallery_style +
                       "</style>\n</head>\n<body>\n<h1>" + html_escaped(page.title) + "</h1>\n";
    html += "<p>Every image is shown at the same size on screen, with its pixels kept square; the zoom is "
            "screen pixels per pixel of the original. Click an image to see it at one screen pixel per pixel. "
            "Render times are for one render of the whole image.</p>\n";
    if (!page.zooms.empty()) append_controls(html, page);
    html += "<div class=\"gallery\">\n";
    for (const gallery_image& picture : page.images) append_figure(html, picture);
    html += "</div>\n";
    if (!page.zooms.empty()) html += gallery_script;
    html += "</body>\n</html>\n";
    return html;
}

}  // namespace mervalo::tool
