// The gallery of `mervalo compare` opened in headless Chromium: every image
// loads, at the size and zoom the page gives it, with crisp pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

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

// Opens `page` with the report script and returns the report by image source.
std::map<std::string, image_report> open_in_browser(const std::string& chromium, const fs::path& page,
                                                    const fs::path& profile) {
    std::string html = read_whole_file(page);
    const fs::path checked = page.parent_path() / "checked.html";
    html.insert(html.rfind("</body>"), report_script);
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

    std::map<std::string, image_report> reports;
    const std::string start = "<pre id=\"image-report\">";
    const std::size_t begin = result.output.find(start);
    if (begin == std::string::npos) {
        ADD_FAILURE() << "no image report in the page Chromium dumped:\n" << result.output << result.error;
        return reports;
    }
    std::istringstream lines(
        result.output.substr(begin + start.size(), result.output.find("</pre>", begin) - begin - start.size()));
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

TEST(GalleryBrowserTest, EveryImageLoadsAtItsZoomWithCrispPixels) {
    const std::string chromium = find_chromium();
    if (chromium.empty()) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "chromium not found (set MERVALO_CHROMIUM or install it)";
        GTEST_SKIP() << "chromium not found; set MERVALO_CHROMIUM or install it";
    }
    scratch_directory scratch;
    const fs::path gallery = scratch.path() / "gallery";
    const process_result compare = run_tool({"compare", MERVALO_SPRITE, "-o", gallery.string()});
    ASSERT_EQ(compare.exit_code, 0) << compare.error;

    // The 24 x 23 sprite is shown at 12x: every image 288 x 276 on screen.
    std::map<std::string, image_report> reports = open_in_browser(chromium, gallery / "index.html", scratch.path() / "profile");
    EXPECT_EQ(reports.size(), 14u);
    for (const auto& [source, report] : reports) {
        SCOPED_TRACE(source);
        EXPECT_EQ(report.complete, "true");
        const std::uint32_t scale = source == "original.png" ? 1 : report.natural_width / 24;
        EXPECT_TRUE(scale >= 1 && scale <= 3);
        EXPECT_EQ(report.natural_width, 24 * scale);
        EXPECT_EQ(report.natural_height, 23 * scale);
        EXPECT_EQ(report.shown_width, 288u);
        EXPECT_EQ(report.shown_height, 276u);
        EXPECT_EQ(report.rendering, "pixelated");
    }

    // The same check sees an image that does not load.
    fs::remove(gallery / "hq3x.png");
    reports = open_in_browser(chromium, gallery / "index.html", scratch.path() / "profile");
    EXPECT_EQ(reports["hq3x.png"].natural_width, 0u);
    EXPECT_EQ(reports["hq2x.png"].natural_width, 48u);
}

}  // namespace
}  // namespace mervalo::tool::testing
