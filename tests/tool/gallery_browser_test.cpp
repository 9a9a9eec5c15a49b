// The gallery of `mervalo compare` opened in headless Chromium: every image
// loads, at the size and zoom the page gives it, with crisp pixels.
#include <gtest/gtest.h>
#include <mervalo.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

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
    img.clientWidth, img.clientHeight, getComputedStyle(img).imageRendering].join(' ')).join('\n');
  document.body.appendChild(report);
});
</script>
)";

struct image_report {
    std::string complete, rendering;
    std::uint32_t natural_width = 0, natural_height = 0, shown_width = 0, shown_height = 0;
};

// The text of <pre id="ID"> in the page Chromium dumps after `script` ran in a copy of `page`.
std::string dumped_report(const std::string& chromium, const fs::path& page, const fs::path& profile,
                          const std::string& script, const std::string& id) {
    std::string html = read_whole_file(page);
    const fs::path checked = page.parent_path() / "checked.html";
    html.insert(html.rfind("</body>"), script);
    write_whole_file(checked, html);

    std::vector<std::string> command = {"timeout", "120", chromium, "--headless", "--disable-gpu",
                                        "--disable-quic", "--no-first-run", "--disable-background-networking",
                                        "--disable-component-update", "--disable-sync",
                                        "--user-data-dir=" + profile.string(), "--virtual-time-budget=10000"};
    if (::geteuid() == 0) command.push_back("--no-sandbox");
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
            report.shown_height >> report.rendering;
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

    // The 28 x 27 sprite is shown at 12x: every image 336 x 324 on screen.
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
    }

    // The same check sees an image that does not load.
    fs::remove(gallery / "hq3x.png");
    reports = open_in_browser(chromium, gallery / "index.html", scratch.path() / "profile");
    EXPECT_EQ(reports["hq3x.png"].natural_width, 0u);
    EXPECT_EQ(reports["hq2x.png"].natural_width, 56u);
}

// Once the page has loaded: clicks, choices and flips as a user makes them, one line of what the
// page shows after each: "step src clientWidth clientHeight background-size background-color".
constexpr const char* interaction_script = R"(<script>
addEventListener('load', () => {
  const lines = [];
  const hq3x = document.querySelector('img[src="hq3x.png"]');
  const note = (step, img) => {
    const style = getComputedStyle(img);
    lines.push([step, img.getAttribute('src'), img.clientWidth, img.clientHeight,
                style.backgroundSize.replace(/ /g, ''), style.backgroundColor.replace(/ /g, '')].join(' '));
  };
  const choose = (id, value) => {
    const select = document.getElementById(id);
    select.value = value;
    select.dispatchEvent(new Event('change'));
  };
  note('start', hq3x);
  note('start-original', document.querySelector('img[src="original.png"]'));
  hq3x.click();
  note('actual', hq3x);
  hq3x.click();
  note('back', hq3x);
  hq3x.closest('figure').querySelector('button.flip').click();
  note('flipped', hq3x);
  hq3x.click();
  note('flipped-actual', hq3x);
  hq3x.click();
  hq3x.closest('figure').querySelector('button.flip').click();
  note('unflipped', hq3x);
  choose('zoom', '2');
  note('zoom-2', hq3x);
  for (const background of ['black', 'white', 'grey', 'checkerboard']) {
    choose('background', background);
    note(background, hq3x);
  }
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

std::map<std::string, std::vector<std::string>> interactions(const std::string& chromium, const fs::path& page,
                                                             const fs::path& profile) {
    std::map<std::string, std::vector<std::string>> steps;
    std::istringstream lines(dumped_report(chromium, page, profile, interaction_script, "interaction-report"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string step;
        fields >> step;
        for (std::string field; fields >> field;) steps[step].push_back(field);
    }
    return steps;
}

using fields = std::vector<std::string>;

// The 28 x 27 sprite at 12x (every image 336 x 324), clicked to 1:1, flipped to the original, zoomed
// to 2x and put on every background; the checkerboard's squares are 12 screen pixels, one pixel of
// the original, and nothing outside the gallery's directory is loaded.
TEST(GalleryBrowserTest, ClicksFlipsZoomsAndBackgrounds) {
    REQUIRE_CHROMIUM(chromium);
    scratch_directory scratch;
    const fs::path gallery = scratch.path() / "gallery";
    ASSERT_EQ(run_tool({"compare", MERVALO_SPRITE, "-o", gallery.string()}).exit_code, 0);
    std::map<std::string, fields> steps = interactions(chromium, gallery / "index.html", scratch.path() / "profile");
    EXPECT_EQ(steps["start"], (fields{"hq3x.png", "336", "324", "24px24px", "rgba(0,0,0,0)"}));
    EXPECT_EQ(steps["start-original"], (fields{"original.png", "336", "324", "24px24px", "rgba(0,0,0,0)"}));
    EXPECT_EQ(steps["actual"], (fields{"hq3x.png", "84", "81", "18px18px", "rgba(0,0,0,0)"}));
    EXPECT_EQ(steps["back"], steps["start"]);
    EXPECT_EQ(steps["flipped"], (fields{"original.png", "336", "324", "24px24px", "rgba(0,0,0,0)"}));
    EXPECT_EQ(steps["flipped-actual"], (fields{"original.png", "84", "81", "18px18px", "rgba(0,0,0,0)"}));
    EXPECT_EQ(steps["unflipped"], steps["start"]);
    EXPECT_EQ(steps["zoom-2"], (fields{"hq3x.png", "56", "54", "16px16px", "rgba(0,0,0,0)"}));
    EXPECT_EQ(steps["black"].back(), "rgb(0,0,0)");
    EXPECT_EQ(steps["white"].back(), "rgb(255,255,255)");
    EXPECT_EQ(steps["grey"].back(), "rgb(128,128,128)");
    EXPECT_EQ(steps["checkerboard"], steps["zoom-2"]);
    EXPECT_EQ(steps["outside"], fields{"0"});
}

// A 512 x 512 image opens at 1x, 512 screen pixels for every image, not at the 6x that gives every
// result a whole zoom; a click shows HQ3x's 1536 pixels one to one.
TEST(GalleryBrowserTest, ALargeImageFitsThePage) {
    REQUIRE_CHROMIUM(chromium);
    scratch_directory scratch;
    const fs::path input = scratch.path() / "sheet.png", gallery = scratch.path() / "gallery";
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(encode_png(sample_sheet(512, 512), bytes, error)) << error;
    write_whole_file(input, std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(run_tool({"compare", input.string(), "-o", gallery.string()}).exit_code, 0);
    std::map<std::string, fields> steps = interactions(chromium, gallery / "index.html", scratch.path() / "profile");
    EXPECT_EQ(steps["start"], (fields{"hq3x.png", "512", "512", "16px16px", "rgba(0,0,0,0)"}));
    EXPECT_EQ(steps["start-original"], (fields{"original.png", "512", "512", "16px16px", "rgba(0,0,0,0)"}));
    EXPECT_EQ(steps["actual"], (fields{"hq3x.png", "1536", "1536", "18px18px", "rgba(0,0,0,0)"}));
    EXPECT_EQ(steps["flipped-actual"], (fields{"original.png", "1536", "1536", "18px18px", "rgba(0,0,0,0)"}));
    EXPECT_EQ(steps["zoom-2"], (fields{"hq3x.png", "1024", "1024", "16px16px", "rgba(0,0,0,0)"}));
}

}  // namespace
}  // namespace mervalo::tool::testing
