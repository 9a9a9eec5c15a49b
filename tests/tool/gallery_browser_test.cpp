// The gallery of `mervalo compare` opened in headless Chromium: every image
// loads, at the size and zoom the page gives it, with crisp pixels, and its
// views pan, zoom and compare together.
#include <gtest/gtest.h>
#include <mervalo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "animation.h"
#include "band_threads.h"
#include "png_io.h"
#include "sprite.h"
#include "tool_process.h"

namespace mervalo::tool::testing {
namespace {

namespace fs = std::filesystem;

// $MERVALO_CHROMIUM, else chromium or chromium-browser on PATH; empty when none.
std::string find_chromium() {
    if (const char* chosen = std::getenv("MERVALO_CHROMIUM"); chosen && *chosen) return chosen;
    const char* path = std::getenv("PATH");
    std::istringstream directories(path ? path : "");
    for (std::string directory; std::getline(directories, directory, ':');) {
        for (const char* name : {"chromium", "chromium-browser"}) {
            const fs::path candidate = fs::path(directory) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        }
    }
    return {};
}

// Appended to a copy of the gallery: once the page has loaded, one line per
// image with what the browser made of it.
constexpr const char* report_script = R"(<script>
addEventListener('load', () => {
  const report = document.createElement('pre');
  report.id = 'image-report';
  report.textContent = [...document.images].map(img => [
    img.getAttribute('src'), img.complete, img.naturalWidth, img.naturalHeight,
    img.clientWidth, img.clientHeight, getComputedStyle(img).imageRendering,
    img.parentElement.clientWidth, img.parentElement.clientHeight].join(' ')).join('\n');
  document.body.appendChild(report);
});
</script>
)";

struct image_report {
    std::string complete, rendering;
    std::uint32_t natural_width = 0, natural_height = 0, shown_width = 0, shown_height = 0;
    std::uint32_t view_width = 0, view_height = 0;  // the box the image is shown in
};

// The text of <pre id="ID"> in the page Chromium dumps after `script` ran in a copy of `page`.
std::string dumped_report(const std::string& chromium, const fs::path& page, const fs::path& profile,
                          const std::string& script, const std::string& id, bool pages_read_files = false) {
    std::string html = read_whole_file(page);
    const fs::path checked = page.parent_path() / "checked.html";
    html.insert(html.rfind("</body>"), script);
    write_whole_file(checked, html);

    std::vector<std::string> command = {"timeout", "120", chromium, "--headless", "--disable-gpu",
                                        "--disable-quic", "--no-first-run", "--disable-background-networking",
                                        "--disable-component-update", "--disable-sync",
                                        "--user-data-dir=" + profile.string(), "--virtual-time-budget=10000",
                                        "--window-size=1280,800"};
    if (::geteuid() == 0) command.push_back("--no-sandbox");
    if (pages_read_files) command.push_back("--allow-file-access-from-files");
    command.push_back("--dump-dom");
    command.push_back("file://" + checked.string());
    const process_result result = run_process(command);
    EXPECT_EQ(result.exit_code, 0) << result.error;

    const std::string start = "<pre id=\"" + id + "\">";
    const std::size_t begin = result.output.find(start);
    if (begin == std::string::npos) {
        ADD_FAILURE() << "no report " << id << " in the page Chromium dumped:\n" << result.output << result.error;
        return {};
    }
    return result.output.substr(begin + start.size(), result.output.find("</pre>", begin) - begin - start.size());
}

// Opens `page` with the report script and returns the report by image source.
std::map<std::string, image_report> open_in_browser(const std::string& chromium, const fs::path& page,
                                                    const fs::path& profile) {
    std::map<std::string, image_report> reports;
    std::istringstream lines(dumped_report(chromium, page, profile, report_script, "image-report"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string source;
        image_report report;
        fields >> source >> report.complete >> report.natural_width >> report.natural_height >> report.shown_width >>
            report.shown_height >> report.rendering >>
            report.view_width >> report.view_height;
        reports[source] = report;
    }
    return reports;
}

#define REQUIRE_CHROMIUM(chromium)                                                                     \
    const std::string chromium = find_chromium();                                                      \
    if (chromium.empty()) {                                                                            \
        const char* ci = std::getenv("CI");                                                            \
        if (ci && std::string(ci) == "true") FAIL() << "chromium not found (set MERVALO_CHROMIUM or install it)"; \
        GTEST_SKIP() << "chromium not found; set MERVALO_CHROMIUM or install it";                      \
    }

TEST(GalleryBrowserTest, EveryImageLoadsAtItsZoomWithCrispPixels) {
    REQUIRE_CHROMIUM(chromium);
    scratch_directory scratch;
    const fs::path gallery = scratch.path() / "gallery";
    const process_result compare = run_tool({"compare", MERVALO_SPRITE, "-o", gallery.string()});
    ASSERT_EQ(compare.exit_code, 0) << compare.error;

    // The 28 x 27 sprite is shown at 12x: every image 336 x 324 on screen, whole in its view.
    std::map<std::string, image_report> reports = open_in_browser(chromium, gallery / "index.html", scratch.path() / "profile");
    EXPECT_EQ(reports.size(), std::size_t{MERVALO_FILTER_COUNT});  // the original and every filter
    for (const auto& [source, report] : reports) {
        SCOPED_TRACE(source);
        EXPECT_EQ(report.complete, "true");
        const std::uint32_t scale = source == "original.png" ? 1 : report.natural_width / 28;
        EXPECT_TRUE(scale >= 1 && scale <= 3);
        EXPECT_EQ(report.natural_width, 28 * scale);
        EXPECT_EQ(report.natural_height, 27 * scale);
        EXPECT_EQ(report.shown_width, 336u);
        EXPECT_EQ(report.shown_height, 324u);
        EXPECT_EQ(report.rendering, "pixelated");
        EXPECT_EQ(report.view_width, 336u);
        EXPECT_EQ(report.view_height, 324u);
    }

    // The same check sees an image that does not load.
    fs::remove(gallery / "hq3x.png");
    reports = open_in_browser(chromium, gallery / "index.html", scratch.path() / "profile");
    EXPECT_EQ(reports["hq3x.png"].natural_width, 0u);
    EXPECT_EQ(reports["hq2x.png"].natural_width, 56u);
}

// Once the page has loaded: pans, zooms, comparisons and backgrounds as a user makes them, with a
// line after each step: "step count sources box-width box-height region...", where the region is
// "left,top,right,bottom" in pixels of the original, listed once for each distinct region the
// shown views show (one when they move together).
constexpr const char* interaction_script = R"(<script>
addEventListener('load', () => {
  const lines = [];
  const shown = () => [...document.querySelectorAll('figure')].filter(figure => !figure.hidden);
  const frame = src => document.querySelector('img[src="' + src + '"]').closest('.view');
  const region = figure => {
    const box = figure.querySelector('.view').getBoundingClientRect();
    const img = figure.querySelector('img').getBoundingClientRect();
    const perPixel = img.width * figure.dataset.scale / figure.dataset.width;
    return [box.left - img.left, box.top - img.top, box.right - img.left, box.bottom - img.top]
      .map(edge => (edge / perPixel).toFixed(2)).join(',');
  };
  const note = step => {
    const figures = shown(), box = figures[0].querySelector('.view');
    lines.push([step, figures.length, figures.map(figure => figure.querySelector('img').getAttribute('src')).join(','),
                box.clientWidth, box.clientHeight, ...new Set(figures.map(region))].join(' '));
  };
  const wheel = (src, deltaX, deltaY, ctrlKey = false) => {
    const bounds = frame(src).getBoundingClientRect();
    frame(src).dispatchEvent(new WheelEvent('wheel', {deltaX, deltaY, ctrlKey, clientX: bounds.left + 100,
      clientY: bounds.top + 80, bubbles: true, cancelable: true}));
  };
  const drag = (src, dx, dy) => {
    const at = {clientX: 200, clientY: 200, button: 0, pointerId: 1, bubbles: true};
    frame(src).dispatchEvent(new PointerEvent('pointerdown', at));
    frame(src).dispatchEvent(new PointerEvent('pointermove', {...at, clientX: 200 + dx, clientY: 200 + dy}));
    frame(src).dispatchEvent(new PointerEvent('pointerup', at));
  };
  const key = name => document.body.dispatchEvent(new KeyboardEvent('keydown', {key: name, bubbles: true, cancelable: true}));
  const choose = (id, value) => {
    const select = document.getElementById(id);
    select.value = value;
    select.dispatchEvent(new Event('change'));
  };
  const colour = () => getComputedStyle(frame('hq3x.png').querySelector('img'));
  lines.push('loaded ' + [...document.images].filter(img => img.complete && img.naturalWidth > 0).length);
  lines.push('page-heights ' + (document.documentElement.scrollHeight / innerHeight).toFixed(2));
  note('start');
  wheel('epx.png', 100, 300);
  note('wheel');
  drag('hq3x.png', -50, -40);
  note('drag');
  key('PageDown');
  note('page-down');
  key('End');
  note('end');
  key('Home');
  note('home');
  wheel('epx.png', 0, -100, true);
  note('wheel-zoom');
  key('+');
  note('key-zoom');
  choose('zoom', '12');
  note('chosen-zoom');
  lines.push('checker ' + colour().backgroundSize.replace(/ /g, ''));
  for (const background of ['black', 'white', 'grey']) {
    choose('background', background);
    lines.push(background + ' ' + colour().backgroundColor.replace(/ /g, ''));
  }
  choose('mode', 'side');
  note('side-default');
  choose('second', '10');
  note('side');
  wheel('original.png', 0, 120);
  note('side-wheel');
  choose('mode', 'flip');
  note('flip');
  key('f');
  note('flipped');
  document.getElementById('flip').click();
  note('flipped-back');
  choose('mode', 'all');
  frame('hq2x.png').closest('figure').querySelector('button.compare').click();
  note('compare-button');
  const outside = performance.getEntriesByType('resource').map(entry => entry.name)
    .filter(name => !name.startsWith(location.href.replace(/[^/]*$/, '')));
  lines.push('outside ' + outside.length + ' ' + outside.join(' '));
  const report = document.createElement('pre');
  report.id = 'interaction-report';
  report.textContent = lines.join('\n');
  document.body.appendChild(report);
});
</script>
)";

using fields = std::vector<std::string>;

std::map<std::string, fields> interactions(const std::string& chromium, const fs::path& page, const fs::path& profile) {
    std::map<std::string, fields> steps;
    std::istringstream lines(dumped_report(chromium, page, profile, interaction_script, "interaction-report"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string step;
        words >> step;
        for (std::string word; words >> word;) steps[step].push_back(word);
    }
    return steps;
}

// What the views show after a step: how many, which images, their box and the one region they all show.
struct views {
    std::size_t count = 0;
    std::string sources;
    double box_width = 0, box_height = 0;
    double left = 0, top = 0, right = 0, bottom = 0;
};

views shown_views(const fields& step) {
    views shown;
    if (step.size() != 5) {
        ADD_FAILURE() << "the views do not show one region: " << ::testing::PrintToString(step);
        return shown;
    }
    shown.count = std::stoul(step[0]);
    shown.sources = step[1];
    shown.box_width = std::stod(step[2]);
    shown.box_height = std::stod(step[3]);
    std::istringstream edges(step[4]);
    char comma = 0;
    edges >> shown.left >> comma >> shown.top >> comma >> shown.right >> comma >> shown.bottom;
    return shown;
}

// A 1024 x 2048 sheet, at 1x on a 1280 x 800 window: every image loads, the page stays within a
// few window heights, and every pan, zoom and comparison moves all shown views together, in pixels
// of the original, within the sheet and as far as its last pixel.
TEST(GalleryBrowserTest, ViewsOfALargeSheetPanZoomAndCompareTogether) {
    REQUIRE_CHROMIUM(chromium);
    scratch_directory scratch;
    const fs::path input = scratch.path() / "sheet.png", gallery = scratch.path() / "gallery";
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(encode_png(sample_sheet(1024, 2048), bytes, error)) << error;
    write_whole_file(input, std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(run_tool({"compare", input.string(), "-o", gallery.string()}).exit_code, 0);
    std::map<std::string, fields> steps = interactions(chromium, gallery / "index.html", scratch.path() / "profile");

    EXPECT_EQ(steps["loaded"], fields{"14"});
    ASSERT_EQ(steps["page-heights"].size(), 1u);
    EXPECT_LE(std::stod(steps["page-heights"][0]), 3.0);
    EXPECT_EQ(steps["outside"], fields{"0"});
    EXPECT_EQ(steps["checker"], fields{"24px24px"});  // 12 screen pixels, one pixel of the original at 12x
    EXPECT_EQ(steps["black"], fields{"rgb(0,0,0)"});
    EXPECT_EQ(steps["white"], fields{"rgb(255,255,255)"});
    EXPECT_EQ(steps["grey"], fields{"rgb(128,128,128)"});

    const views start = shown_views(steps["start"]);
    EXPECT_EQ(start.count, 14u);
    EXPECT_GE(std::min(start.box_width, start.box_height), 250);
    const double width = start.box_width, height = start.box_height;

    // Pans: the region each step shows in the grid's boxes, by its top left corner, at 1x.
    struct expected_region {
        const char* step;
        double left, top;
    };
    const expected_region pans[] = {
        {"start", 0, 0},
        {"wheel", 100, 300},
        {"drag", 150, 340},
        {"page-down", 150, 340 + height},
        {"end", 1024 - width, 2048 - height},
        {"home", 0, 0},
    };
    for (const expected_region& expected : pans) {
        SCOPED_TRACE(expected.step);
        const views shown = shown_views(steps[expected.step]);
        EXPECT_EQ(shown.count, 14u);
        EXPECT_EQ(shown.box_width, width);
        EXPECT_EQ(shown.box_height, height);
        EXPECT_NEAR(shown.left, expected.left, 0.01);
        EXPECT_NEAR(shown.top, expected.top, 0.01);
        EXPECT_NEAR(shown.right, expected.left + width, 0.01);
        EXPECT_NEAR(shown.bottom, expected.top + height, 0.01);
    }

    // Zooms: the region shrinks by the zoom in every box, and the pixel under the pointer (a wheel
    // 100 x 80 screen pixels into a view) or at the centre (a key or a choice) stays, to a screen pixel.
    struct expected_zoom {
        const char* step;
        const char* before;
        double zoom, x, y;  // the point that stays, in screen pixels into the box
    };
    const expected_zoom zooms[] = {
        {"wheel-zoom", "home", 2, 100, 80},
        {"key-zoom", "wheel-zoom", 6, width / 2, height / 2},
        {"chosen-zoom", "key-zoom", 12, width / 2, height / 2},
    };
    double zoom_before = 1;
    for (const expected_zoom& expected : zooms) {
        SCOPED_TRACE(expected.step);
        const views before = shown_views(steps[expected.before]), shown = shown_views(steps[expected.step]);
        EXPECT_EQ(shown.count, 14u);
        EXPECT_EQ(shown.box_width, width);
        EXPECT_NEAR(shown.right - shown.left, width / expected.zoom, 0.01);
        EXPECT_NEAR(shown.bottom - shown.top, height / expected.zoom, 0.01);
        EXPECT_NEAR(shown.left + expected.x / expected.zoom, before.left + expected.x / zoom_before, 1 / zoom_before);
        EXPECT_NEAR(shown.top + expected.y / expected.zoom, before.top + expected.y / zoom_before, 1 / zoom_before);
        zoom_before = expected.zoom;
    }
    const views chosen_zoom = shown_views(steps["chosen-zoom"]);

    // The centre of the region a step shows, in pixels of the original.
    const auto centre = [](const views& shown) {
        return std::pair{(shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2};
    };
    const views side = shown_views(steps["side"]);
    // Side by side: two views, each wider than a grid box, the original and the chosen result.
    EXPECT_EQ(shown_views(steps["side-default"]).sources, "original.png,epx.png");
    EXPECT_EQ(side.count, 2u);
    EXPECT_EQ(side.sources, "original.png,hq3x.png");
    EXPECT_GT(side.box_width, width);
    EXPECT_NEAR(centre(side).first, centre(chosen_zoom).first, 1.0 / 12);
    EXPECT_NEAR(centre(side).second, centre(chosen_zoom).second, 1.0 / 12);
    const views side_wheel = shown_views(steps["side-wheel"]);
    EXPECT_EQ(side_wheel.count, 2u);
    EXPECT_NEAR(side_wheel.top, side.top + 10, 0.01);  // 120 screen pixels at 12x
    EXPECT_NEAR(side_wheel.left, side.left, 0.01);

    // Flipping: one view, as large as the window allows, showing A then B then A, on the same region.
    const views flip = shown_views(steps["flip"]), flipped = shown_views(steps["flipped"]),
                back = shown_views(steps["flipped-back"]);
    EXPECT_EQ(flip.count, 1u);
    EXPECT_EQ(flip.sources, "original.png");
    EXPECT_EQ(flipped.sources, "hq3x.png");
    EXPECT_EQ(back.sources, "original.png");
    EXPECT_GT(flip.box_width, side.box_width);
    for (const views* shown : {&flipped, &back}) {
        EXPECT_EQ(shown->box_width, flip.box_width);
        EXPECT_EQ(shown->left, flip.left);
        EXPECT_EQ(shown->top, flip.top);
    }
    EXPECT_NEAR(centre(flip).second, centre(side_wheel).second, 1.0 / 12);

    // A result's own button compares it with the original side by side.
    const views compared = shown_views(steps["compare-button"]);
    EXPECT_EQ(compared.sources, "original.png,hq2x.png");
    EXPECT_EQ(compared.box_width, side.box_width);
}

// What the browser's own decoder makes of every image of the gallery: whether it is animated, its
// frames, plays and the first frame's duration in milliseconds.
constexpr const char* animation_script = R"(<script>
async function decoded(img) {
  const bytes = await new Promise((done) => {
    const request = new XMLHttpRequest();
    request.open('GET', img.getAttribute('src'));
    request.responseType = 'arraybuffer';
    request.onload = () => done(request.response);
    request.send();
  });
  const decoder = new ImageDecoder({ data: bytes, type: 'image/png' });
  await decoder.tracks.ready;
  const track = decoder.tracks.selectedTrack, first = await decoder.decode({ frameIndex: 0 });
  return [img.getAttribute('src'), track.animated, track.frameCount, track.repetitionCount,
          first.image.duration / 1000].join(' ');
}
// The browser decodes on threads of its own, which virtual time does not wait for: a timer keeps
// the page busy, so that virtual time passes in steps until the report is there.
const busy = setInterval(() => {}, 1);
addEventListener('load', async () => {
  const lines = await Promise.all([...document.images].map((img) => decoded(img).catch((e) => `${img.src} ${e}`)));
  clearInterval(busy);
  const report = document.createElement('pre');
  report.id = 'animation-report';
  report.textContent = lines.join('\n');
  document.body.appendChild(report);
});
</script>
)";

// An animation's gallery shows every result as an animation the browser plays: its frames, loop
// and delays, in the gallery's .png files.
TEST(GalleryBrowserTest, AnAnimationsResultsPlayInTheGallery) {
    REQUIRE_CHROMIUM(chromium);
    scratch_directory scratch;
    const image sprite = sample_sprite();
    image dimmed = sprite;
    for (std::uint32_t& pixel : dimmed.pixels) pixel = (pixel & 0xFF000000u) | ((pixel & 0x00FEFEFEu) >> 1);
    const animation walk{sprite.width, sprite.height, {{sprite, 120}, {dimmed, 80}}, 0, true};
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(encode_animation(walk, image_format::apng, png_compression::fast, inline_bands(), bytes, error))
        << error;
    const fs::path in = scratch.path() / "walk.png", gallery = scratch.path() / "gallery";
    write_whole_file(in, std::string(bytes.begin(), bytes.end()));
    const process_result compare = run_tool({"compare", in.string(), "-o", gallery.string()});
    ASSERT_EQ(compare.exit_code, 0) << compare.error;

    std::istringstream lines(
        dumped_report(chromium, gallery / "index.html", scratch.path() / "profile", animation_script, "animation-report",
                      true));
    std::size_t images = 0;
    for (std::string line; std::getline(lines, line); ++images) {
        std::istringstream fields(line);
        std::string source, animated, plays;
        std::uint32_t frames = 0, duration = 0;
        fields >> source >> animated >> frames >> plays >> duration;
        SCOPED_TRACE(source);
        EXPECT_EQ(animated, "true");
        EXPECT_EQ(frames, 2u);
        EXPECT_EQ(plays, "Infinity");
        EXPECT_EQ(duration, 120u);
    }
    EXPECT_EQ(images, std::size_t{MERVALO_FILTER_COUNT});  // the original and every filter
}

}  // namespace
}  // namespace mervalo::tool::testing
