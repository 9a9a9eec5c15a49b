/*
 * Builds a gallery page in memory as one string, each step appending to the end of it. The images'
 * order is shared state: the A and B menus hold positions in the image list, and the script uses
 * them to index the figures it finds on the page. The script also finds its elements by the ids,
 * classes and data attributes that the HTML builders write, so a name changed in one place must
 * change in the other. An empty list of zooms gives a static page without menus, key hints or
 * script.
 */
#include "gallery.h"

#include <cstdio>
#include <utility>

namespace mervalo::tool {
namespace {

// Converts to a double count of milliseconds first, so the fraction survives: 1234567 ns gives
// "1.235 ms".
std::string format_duration(std::chrono::nanoseconds time) {
    // A 64-bit count of nanoseconds is at most 13 digits of milliseconds, so sign, decimals and
    // unit fit with room to spare.
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", std::chrono::duration<double, std::milli>(time).count());
    return text;
}

// Works on bytes, not characters, so each byte of a UTF-8 sequence gets its own escape. A '/' is
// encoded too, which makes the result a single path segment, and so is '%': "50%.png" becomes
// "50%25.png".
std::string percent_encoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative
    // and the shift below would index before the start of `hex`.
    for (unsigned char c : text) {
        // The ranges are spelt out because isalnum would depend on the locale.
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // The high half of the byte comes first: a space is 0x20, so digits 2 and 0 give
            // "%20".
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

// The rules under body.synced and body[data-background] apply only after the script has set that
// class and attribute; without it each view scrolls by itself and has no backing colour. --checker
// is set by the script on each image. The !important on [hidden] is needed because .controls sets
// display: flex, which would otherwise keep the hidden A and B menus visible. image-rendering is
// given twice so that a browser keeps the last value it understands.
constexpr const char* gallery_style = R"(body { margin: 1rem 1.5rem; background: #202124; color: #e8eaed; font: 15px/1.4 sans-serif; }
h1 { font-size: 1.3rem; font-weight: normal; margin: 0 0 0.2rem; }
p { margin: 0 0 0.6rem; color: #9aa0a6; font-size: 0.85rem; }
.controls { margin: 0 0 0.8rem; display: flex; flex-wrap: wrap; gap: 0.4rem 1.5rem; align-items: center; }
.gallery { display: flex; flex-wrap: wrap; gap: 16px; align-items: flex-start; }
[hidden] { display: none !important; }
figure { margin: 0; max-width: 100%; }
.view { max-width: calc(100vw - 3rem); max-height: 80vh; overflow: auto; }
body.synced .view { position: relative; overflow: hidden; cursor: grab; touch-action: none; user-select: none; }
body.synced .view.dragging { cursor: grabbing; }
body.synced .view img { position: absolute; left: 0; top: 0; max-width: none; }
img { display: block; image-rendering: crisp-edges; image-rendering: pixelated; }
body[data-background="checkerboard"] img {
  background: repeating-conic-gradient(#6b6b6b 0 25%, #8a8a8a 0 50%) 0 0 / var(--checker) var(--checker); }
body[data-background="black"] img { background: #000; }
body[data-background="white"] img { background: #fff; }
body[data-background="grey"] img { background: #808080; }
figcaption { margin-top: 0.3rem; }
.name { font-weight: bold; }
.details { color: #9aa0a6; font-size: 0.85rem; }
figcaption button { margin-left: 0.5rem; font-size: 0.8rem; }
)";

// Every view shows the same region of the source at the same zoom: `view` holds the source pixel
// at the views' top left corner and the zoom in effect, and a drag, wheel or key in any view moves
// it for all. Views are boxes of one size, as large as fits the window, never larger than the
// image, and in the grid never smaller than `smallestBox` nor than an image up to `wholeUpTo`, so
// that a small image shows whole (the page scrolls instead). Offsets are whole screen pixels, so that pixels stay
// crisp. The checkerboard's squares are a whole number of original pixels (at least 8 screen
// pixels), so that they line up with the pixel grid of every image.
constexpr const char* gallery_script = R"(<script>
const zoomChoice = document.getElementById('zoom');
const backgroundChoice = document.getElementById('background');
const modeChoice = document.getElementById('mode');
const firstChoice = document.getElementById('first'), secondChoice = document.getElementById('second');
const pairControls = document.getElementById('pair'), flipButton = document.getElementById('flip');
const gallery = document.querySelector('.gallery');
const figures = [...gallery.querySelectorAll('figure')];
const gap = 16, smallestBox = 280, wholeUpTo = 400, bottomMargin = 16;
const source = {width: Number(figures[0].dataset.width) / Number(figures[0].dataset.scale),
                height: Number(figures[0].dataset.height) / Number(figures[0].dataset.scale)};
const view = {x: 0, y: 0, zoom: Number(zoomChoice.value), box: {width: 0, height: 0}, flipped: false};
document.body.classList.add('synced');

function shownFigures() {
  const first = figures[firstChoice.value], second = figures[secondChoice.value];
  if (modeChoice.value === 'side') return first === second ? [first] : [first, second];
  if (modeChoice.value === 'flip') return [view.flipped ? second : first];
  return figures;
}
function captionHeight(figure) {
  const caption = figure.querySelector('figcaption');
  return caption.offsetHeight + parseFloat(getComputedStyle(caption).marginTop);
}
// The largest box that `count` views with their captions fit in the window in one of `columnChoices`.
function fittedBox(count, columnChoices, caption) {
  const width = gallery.clientWidth;
  const height = innerHeight - (gallery.getBoundingClientRect().top + scrollY) - bottomMargin;
  const shownWidth = source.width * view.zoom, shownHeight = source.height * view.zoom;
  let best = null;
  for (const columns of columnChoices) {
    const rows = Math.ceil(count / columns);
    const box = {width: Math.floor((width - (columns - 1) * gap) / columns),
                 height: Math.floor((height - (rows - 1) * gap) / rows - caption)};
    const shown = Math.min(1, box.width / shownWidth, box.height / shownHeight);
    if (!best || shown > best.shown) best = {...box, shown};
  }
  const whole = shownWidth <= wholeUpTo && shownHeight <= wholeUpTo;
  const least = whole ? {width: shownWidth, height: shownHeight} : {width: smallestBox, height: smallestBox};
  if (count <= 2 || (best.width >= least.width && best.height >= least.height)) return best;
  // Too many for the window at a useful size: rows of boxes that fill its width, and the page scrolls.
  const columns = Math.max(1, Math.floor((width + gap) / (least.width + gap)));
  return {width: Math.floor((width - (columns - 1) * gap) / columns),
          height: Math.max(1, Math.min(least.height, height - caption))};
}
function clamp(value, low, high) { return Math.max(low, Math.min(high, value)); }
// Moves every image to show the region at `view`, kept within the source.
function place() {
  const box = view.box;
  view.x = clamp(view.x, 0, source.width - box.width / view.zoom);
  view.y = clamp(view.y, 0, source.height - box.height / view.zoom);
  const left = -Math.round(view.x * view.zoom) + 'px', top = -Math.round(view.y * view.zoom) + 'px';
  for (const figure of figures) {
    const img = figure.querySelector('img');
    img.style.left = left;
    img.style.top = top;
  }
}
function sizeFigures(box) {
  for (const figure of figures) {
    const img = figure.querySelector('img'), frame = figure.querySelector('.view');
    const scale = Number(figure.dataset.scale);
    img.width = source.width * view.zoom;
    img.height = source.height * view.zoom;
    const square = view.zoom * Math.ceil(8 / view.zoom);
    img.style.setProperty('--checker', 2 * square + 'px');
    figure.style.width = frame.style.width = box.width + 'px';
    frame.style.height = box.height + 'px';
    const perPixel = view.zoom / scale, details = figure.querySelector('.details');
    details.textContent = details.textContent.replace(/shown at [0-9.]+/,
      'shown at ' + (Number.isInteger(perPixel) ? perPixel : perPixel.toFixed(2)));
  }
}
function layout() {
  view.zoom = Number(zoomChoice.value);
  const shown = shownFigures();
  figures.forEach(figure => { figure.hidden = !shown.includes(figure); });
  const mode = modeChoice.value;
  const columnChoices = mode === 'side' ? [shown.length] : [...Array(shown.length).keys()].map(i => i + 1);
  // Captions wrap in narrow boxes: measured again once the boxes have their width.
  let caption = captionHeight(shown[0]);
  for (let pass = 0; pass < 2; ++pass) {
    const fit = fittedBox(shown.length, columnChoices, caption);
    view.box = {width: Math.min(source.width * view.zoom, fit.width), height: Math.min(source.height * view.zoom, fit.height)};
    sizeFigures(view.box);
    caption = captionHeight(shown[0]);
  }
  place();
  pairControls.hidden = mode === 'all';
  flipButton.hidden = mode !== 'flip';
  flipButton.setAttribute('aria-pressed', view.flipped);
}
// Runs `change` (of zoom, mode or window) keeping the source pixel at `point` of the views (their
// centre by default) where it was.
function keepingPoint(change, point) {
  const at = point || {x: view.box.width / 2, y: view.box.height / 2};
  const fixed = {x: view.x + at.x / view.zoom, y: view.y + at.y / view.zoom};
  change();
  layout();
  const to = point || {x: view.box.width / 2, y: view.box.height / 2};
  view.x = fixed.x - to.x / view.zoom;
  view.y = fixed.y - to.y / view.zoom;
  place();
}
// Pans every view by (dx, dy) screen pixels; whether anything moved.
function pan(dx, dy) {
  const before = [view.x, view.y];
  view.x += dx / view.zoom;
  view.y += dy / view.zoom;
  place();
  return view.x !== before[0] || view.y !== before[1];
}
function stepZoom(step, point) {
  const index = clamp(zoomChoice.selectedIndex + step, 0, zoomChoice.options.length - 1);
  if (index !== zoomChoice.selectedIndex) keepingPoint(() => { zoomChoice.selectedIndex = index; }, point);
}
function flip() {
  if (modeChoice.value !== 'flip') return;
  view.flipped = !view.flipped;
  layout();
}
let drag = null;
for (const figure of figures) {
  const frame = figure.querySelector('.view');
  figure.querySelector('img').addEventListener('dragstart', event => event.preventDefault());
  frame.addEventListener('pointerdown', event => {
    if (event.button !== 0) return;
    event.preventDefault();
    drag = {x: event.clientX, y: event.clientY, frame};
    frame.classList.add('dragging');
  });
  frame.addEventListener('wheel', event => {
    const bounds = frame.getBoundingClientRect();
    if (event.ctrlKey || event.metaKey) {
      event.preventDefault();
      stepZoom(event.deltaY < 0 ? 1 : -1, {x: event.clientX - bounds.left, y: event.clientY - bounds.top});
      return;
    }
    const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? view.box.height : 1;
    let dx = event.deltaX * unit, dy = event.deltaY * unit;
    if (event.shiftKey && dx === 0) [dx, dy] = [dy, 0];
    if (pan(dx, dy)) event.preventDefault();
  }, {passive: false});
  const compare = figure.querySelector('button.compare');
  if (compare) compare.addEventListener('click', () => keepingPoint(() => {
    firstChoice.value = '0';
    secondChoice.value = String(figures.indexOf(figure));
    modeChoice.value = 'side';
  }));
}
addEventListener('pointermove', event => {
  if (!drag) return;
  pan(drag.x - event.clientX, drag.y - event.clientY);
  drag.x = event.clientX;
  drag.y = event.clientY;
});
for (const end of ['pointerup', 'pointercancel']) addEventListener(end, () => {
  if (drag) drag.frame.classList.remove('dragging');
  drag = null;
});
addEventListener('keydown', event => {
  if (event.altKey || event.ctrlKey || event.metaKey || event.target.closest('select, button, input')) return;
  const box = view.box;
  const moves = {ArrowLeft: [-box.width / 4, 0], ArrowRight: [box.width / 4, 0], ArrowUp: [0, -box.height / 4],
                 ArrowDown: [0, box.height / 4], PageUp: [0, -box.height], PageDown: [0, box.height]};
  if (event.key in moves) pan(...moves[event.key]);
  else if (event.key === 'Home' || event.key === 'End') {
    view.x = view.y = event.key === 'Home' ? 0 : Infinity;
    place();
  } else if (event.key === '+' || event.key === '=') stepZoom(1);
  else if (event.key === '-') stepZoom(-1);
  else if ((event.key === 'f' || event.key === ' ') && modeChoice.value === 'flip') flip();
  else return;
  event.preventDefault();
});
// A changed choice gives the keys back to the views.
for (const choice of [zoomChoice, modeChoice, firstChoice, secondChoice])
  choice.addEventListener('change', () => { keepingPoint(() => {}); choice.blur(); });
backgroundChoice.addEventListener('change', () => {
  document.body.dataset.background = backgroundChoice.value;
  backgroundChoice.blur();
});
flipButton.addEventListener('click', flip);
addEventListener('resize', () => keepingPoint(() => {}));
document.body.dataset.background = backgroundChoice.value;
layout();
</script>
)";

std::string zoom_text(double zoom) {
    char text[32];
    std::snprintf(text, sizeof text, zoom == static_cast<std::uint64_t>(zoom) ? "%.0f" : "%.2f", zoom);
    return text;
}

// The data attributes carry the PNG's real size and scale, while the img's width and height carry
// the size on screen. The script divides the first figure's size by its scale to get the size of
// the source for all views: 300 pixels at scale 3 mean a source 100 wide. All images of a page
// with zooms must therefore come from the same source.
void append_figure(std::string& html, const gallery_image& picture) {
    // Adding 0.5 before the cast, which truncates, rounds to the nearest pixel: 33 pixels at zoom
    // 1.5 are 49.5, shown as 50. The product is a double, so it can't wrap at 32 bits.
    const auto shown_width = static_cast<std::uint64_t>(picture.width * picture.zoom + 0.5);
    const auto shown_height = static_cast<std::uint64_t>(picture.height * picture.zoom + 0.5);
    // Percent-encoding comes first. The other way round, "&" would turn into "&amp;" and then
    // "%26amp%3B", which names a different file. After encoding, only unreserved characters and
    // '%' remain, and escaping leaves those alone.
    const std::string file = html_escaped(percent_encoded(picture.file));
    html += "<figure data-scale=\"" + std::to_string(picture.scale) + "\" data-width=\"" +
            std::to_string(picture.width) + "\" data-height=\"" + std::to_string(picture.height) +
            "\">\n<div class=\"view\"><img src=\"" + file + "\" width=\"" + std::to_string(shown_width) +
            "\" height=\"" + std::to_string(shown_height) + "\" alt=\"" + html_escaped(picture.name) + "\"></div>\n";
    html += "<figcaption><span class=\"name\">" + html_escaped(picture.name) + "</span>";
    // An image at scale 1 gets no button, and the script allows for a figure without one. The
    // button always puts the first image in A, so the original has to be first in the page for its
    // label to hold.
    if (picture.scale != 1)
        html += "<button class=\"compare\" type=\"button\">compare with the original</button>";
    // The script looks for "shown at" followed by a number and replaces it when the zoom changes,
    // so the wording must stay in step with its pattern. It writes the details back as plain text,
    // so an element placed inside this span would be lost.
    html += "<br>\n<span class=\"details\">" + std::to_string(picture.scale) + "x, " + std::to_string(picture.width) +
            " &times; " + std::to_string(picture.height) + " px, shown at " + zoom_text(picture.zoom) +
            "&times;";
    // The time goes after the zoom, outside the part the script replaces, so it survives every
    // change of zoom.
    if (picture.render_time) html += ", " + format_duration(*picture.render_time);
    html += "</span></figcaption>\n</figure>\n";
}

// A <select> of `choices`, each a value and its escaped label, `selected` chosen.
void append_choice(std::string& html, const char* label, const char* id,
                   const std::vector<std::pair<std::string, std::string>>& choices, std::size_t selected) {
    // The label encloses the select, so it needs no "for" attribute. The label, id and values are
    // appended as they are; the callers pass only fixed words and decimal numbers there.
    html += std::string("<label>") + label + " <select id=\"" + id + "\">";
    // `selected` is a position, not a value. One past the end marks no option, and the browser
    // then shows the first.
    for (std::size_t i = 0; i < choices.size(); ++i)
        html += "<option value=\"" + choices[i].first + "\"" + (i == selected ? " selected" : "") + ">" +
                choices[i].second + "</option>";
    html += "</select></label>\n";
}

// The script steps the zoom by moving one place along the menu, so `zooms` must be in ascending
// order for + to enlarge and - to shrink.
void append_controls(std::string& html, const gallery_page& page) {
    std::vector<std::pair<std::string, std::string>> zooms, images;
    // A page zoom that isn't among those offered falls back to the first. The script lays the page
    // out by the chosen option, not by the zoom written in the figures.
    std::size_t chosen_zoom = 0;
    for (const std::uint32_t zoom : page.zooms) {
        // Taken before the entry is added, so the size is the index it is about to get: with zooms
        // 1, 2, 4 and a page zoom of 4 the size is 2.
        if (zoom == page.zoom) chosen_zoom = zooms.size();
        zooms.emplace_back(std::to_string(zoom), std::to_string(zoom) + "&times;");
    }
    // The value is the image's position rather than its name, because names may repeat and the
    // script uses the value as an index.
    for (std::size_t i = 0; i < page.images.size(); ++i)
        images.emplace_back(std::to_string(i), html_escaped(page.images[i].name));
    html += "<div class=\"controls\">\n";
    append_choice(html, "Zoom", "zoom", zooms, chosen_zoom);
    // Each value has to match a body[data-background] rule in the style sheet, or choosing it
    // would show no background.
    append_choice(html, "Background", "background",
                  {{"checkerboard", "checkerboard"}, {"black", "black"}, {"white", "white"}, {"grey", "grey"}}, 0);
    // The script compares these values literally: "side" and "flip" use the A and B menus, and
    // "all" hides them.
    append_choice(html, "Show", "mode", {{"all", "every image"}, {"side", "two side by side"}, {"flip", "two, flipping"}},
                  0);
    // Starts hidden because the first mode shows every image; the script reveals it when another
    // mode is chosen.
    html += "<span id=\"pair\" class=\"controls\" hidden>\n";
    append_choice(html, "A", "first", images, 0);
    // With a single image there is no option 1, so B falls back to the same image as A, and the
    // script then shows it once instead of twice.
    append_choice(html, "B", "second", images, images.size() > 1 ? 1 : 0);
    // The script keeps aria-pressed current and shows the button in flip mode only. The closing
    // tags end the span and the outer controls block.
    html += "<button id=\"flip\" type=\"button\" aria-pressed=\"false\">flip A and B (F)</button>\n</span>\n</div>\n";
}

}  // namespace

// Goes through the input once, so the "&" of a reference it has just added is never escaped again:
// "<&" gives "&lt;&amp;". Both kinds of quote are replaced, so the result fits in element text and
// in quoted attributes. Other bytes pass unchanged, which keeps UTF-8 sequences whole.
std::string html_escaped(std::string_view text) {
    std::string escaped;
    // A lower bound: each character yields at least one, and the string grows further when
    // references are added.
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

// Whether `zooms` is empty decides the hints, the menus and the script together, since the script
// expects the menus to exist. With zooms there must be at least one image, because the script
// reads the first figure as soon as it runs.
std::string gallery_html(const gallery_page& page) {
    // The charset is declared ahead of the title because names are copied byte for byte and read
    // as UTF-8.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       html_escaped(page.title) + " &middot; mervalo</title>\n<style>\n" + gallery_style +
                       "</style>\n</head>\n<body>\n<h1>" + html_escaped(page.title) + "</h1>\n";
    html += "<p>Pixels are kept square; the zoom is screen pixels per pixel of the original; render times are "
            "for one render of the whole image.";
    // This text describes the script's drag, wheel and key handlers and has to change with them.
    if (!page.zooms.empty()) {
        html += " Every view shows the same place: drag, scroll or use the arrow keys, Page Up, Page Down, Home "
                "and End in any of them to move all; Ctrl with the wheel, or + and -, zoom; F or space flips two "
                "images.";
    }
    html += "</p>\n";
    if (!page.zooms.empty()) append_controls(html, page);
    html += "<div class=\"gallery\">\n";
    // Figures go out in the order of `images`, the same order that numbers the A and B options.
    for (const gallery_image& picture : page.images) append_figure(html, picture);
    html += "</div>\n";
    // The script runs as soon as the browser parses it, so it must follow the menus and figures it
    // looks up. Its string brings its own script tags, unlike the style sheet, which is wrapped
    // above.
    if (!page.zooms.empty()) html += gallery_script;
    html += "</body>\n</html>\n";
    return html;
}

}  // namespace mervalo::tool
