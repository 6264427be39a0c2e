// The web site of vexlin-areas --site as a real browser shows it: headless Chromium draws its
// pages (screenshots kept under the build folder in test-artifacts/) and gives the document after
// its script ran, so the pages are seen in the listing's colours, the search script runs under
// the pages' content security policy and filters the entries, the pages work without it, and the
// hostile name and description of an area stay text. The tests skip where Debian's chromium is
// not installed.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/headless_browser.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

const std::filesystem::path buildDir = std::filesystem::path(VEXLIN_BINARY).parent_path();

/// The document of the page at url after its scripts ran.
std::string documentAfterLoad(const std::string& url, const TempDir& work) {
    const ProgramResult run = runChromium({"--dump-dom", "--virtual-time-budget=2000"}, url, work);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

/// The number of times pattern matches text.
std::size_t countOf(const std::string& text, const std::string& pattern) {
    const std::regex expression(pattern);
    return static_cast<std::size_t>(std::distance(
        std::sregex_iterator(text.begin(), text.end(), expression), std::sregex_iterator()));
}

/// The PNG file at path as 8-bit RGB pixels, by libpng; none when it cannot be decoded.
std::optional<std::vector<std::uint8_t>> readPng(const std::string& path, int& width) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width) * image.height * 3);
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    width = static_cast<int>(image.width);
    return rgb;
}

/// The number of pixels of a screenshot exactly in the colour red, green, blue.
std::size_t pixelsOf(const std::vector<std::uint8_t>& rgb, std::uint8_t red, std::uint8_t green,
                     std::uint8_t blue) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        count += rgb[i] == red && rgb[i + 1] == green && rgb[i + 2] == blue ? 1u : 0u;
    }
    return count;
}

/// The demo's BBS with its colours, and a fourth area whose name and description try to become
/// markup; its site made by vexlin-areas.
class SiteInBrowser : public testing::Test {
protected:
    void SetUp() override {
        if (!haveChromium()) {
            GTEST_SKIP() << chromiumProgram << " is missing (scripts/install-deps.sh installs it)";
        }
        const std::string sampleBbs = (buildDir / "vexlin-sample-bbs").string();
        ASSERT_EQ(runProgram(sampleBbs, {bbs}, work.path()).exitCode, 0);
        const std::string hostile =
            AreaBytes()
                .name(std::string("<script>alert(1)</script>\"'../") + '\0' + "\x1b[2J")
                .dirBase("HOSTILE")
                .filePath("FILES\\HOSTILE\\")
                .bytes();
        writeFile(bbs + "/DATA/FBASES.DAT", readFile(bbs + "/DATA/FBASES.DAT") + hostile);
        writeFile(bbs + "/DATA/HOSTILE.DIR",
                  EntryBytes()
                      .name("EVIL.ZIP")
                      .date("06/16/24")
                      .description("<img src=x onerror=alert(2)><script>alert(3)</script>")
                      .bytes());
        program = copyProgram(work.path(), ConfigBytes::configured()
                                               .color(1, "11")
                                               .color(2, "14")
                                               .color(3, "09")
                                               .color(4, "15")
                                               .color(5, "12")
                                               .color(6, "10")
                                               .color(7, "07")
                                               .color(8, "08"));
        const ProgramResult site =
            runProgram(VEXLIN_AREAS_BINARY,
                       {"--site", site_folder(), "--since", "01/01/80", "--vexlin", program}, bbs,
                       "", {"XDG_CACHE_HOME=" + work.file("cache")});
        ASSERT_EQ(site.exitCode, 0) << site.output;
    }

    std::string site_folder() const { return work.file("www"); }
    std::string url(const std::string& page) const {
        return "file://" + site_folder() + "/" + page;
    }

    /// A screenshot of page, 1000 x 700 CSS pixels, kept as name + ".png" among the test
    /// artifacts; its pixels.
    std::vector<std::uint8_t> screenshot(const std::string& page, const std::string& name) {
        const std::filesystem::path artifacts = buildDir / "test-artifacts";
        std::filesystem::create_directories(artifacts);
        const std::string png = (artifacts / (name + ".png")).string();
        std::filesystem::remove(png);
        const ProgramResult run =
            runChromium({"--window-size=1000,700", "--screenshot=" + png}, url(page), work);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        int width = 0;
        std::optional<std::vector<std::uint8_t>> pixels = readPng(png, width);
        EXPECT_TRUE(pixels) << "no screenshot in " << png << "; chromium said:\n" << run.output;
        EXPECT_EQ(width, 1000);
        return pixels.value_or(std::vector<std::uint8_t>());
    }

    TempDir work;
    std::string bbs = work.file("bbs");
    std::string program;
};

TEST_F(SiteInBrowser, PagesShowTheAreasAndTheListingInItsColours) {
    // The index: the links in light cyan on black; the area's page: the header's area name in
    // light cyan, the rule in light blue, the file names in white and the points in light red.
    const std::vector<std::uint8_t> index = screenshot("index.html", "site-index");
    EXPECT_GT(pixelsOf(index, 0x55, 0xFF, 0xFF), 200u);
    EXPECT_GT(pixelsOf(index, 0x00, 0x00, 0x00), index.size() / 3 / 2);
    const std::vector<std::uint8_t> area = screenshot("area-1.html", "site-area-1");
    for (const auto& [red, green, blue] : std::vector<std::array<std::uint8_t, 3>>{
             {0x55, 0xFF, 0xFF}, {0x55, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0x55, 0x55}}) {
        EXPECT_GT(pixelsOf(area, red, green, blue), 100u) << int{red} << "," << int{green};
    }
    screenshot("new.html", "site-new");
}

TEST_F(SiteInBrowser, SearchScriptRunsUnderThePolicyAndFiltersTheEntries) {
    const std::string page = readFile(site_folder() + "/area-1.html");
    const std::size_t entries = countOf(page, "<span class=\"entry\">");
    ASSERT_GE(entries, 3u);
    // With the search words in the address the script fills in the box, shows it and hides
    // every entry that does not hold them.
    const std::string filtered = documentAfterLoad(url("area-1.html?q=pkz204g"), work);
    EXPECT_EQ(countOf(filtered, "<span class=\"entry\" hidden=\"\">"), entries - 1) << filtered;
    EXPECT_EQ(countOf(filtered, "<span class=\"entry\"><a id=\"f-PKZ204G.EXE\""), 1u);
    EXPECT_EQ(countOf(filtered, "<input[^>]*hidden"), 0u);
    // The index's rows are filtered the same way.
    const std::string areas = documentAfterLoad(url("index.html?q=games"), work);
    EXPECT_EQ(countOf(areas, "<tr hidden=\"\">"), 3u) << areas;
    // Without the script (the site copied without search.js) every entry shows and the box
    // stays hidden.
    const std::string bare = work.file("bare");
    std::filesystem::copy(site_folder(), bare);
    std::filesystem::remove(bare + "/search.js");
    const std::string plain = documentAfterLoad("file://" + bare + "/area-1.html?q=pkz204g", work);
    EXPECT_EQ(countOf(plain, "<span class=\"entry\">"), entries) << plain;
    EXPECT_EQ(countOf(plain, "<input[^>]*hidden"), 1u);
}

TEST_F(SiteInBrowser, HostileNameAndDescriptionStayText) {
    for (const std::string page : {"index.html", "area-4.html", "new.html"}) {
        SCOPED_TRACE(page);
        const std::string document = documentAfterLoad(url(page), work);
        // The one script of the page is the site's own; no image, no handler, no markup of
        // the BBS's bytes came into being.
        EXPECT_EQ(countOf(document, "<script"), 1u) << document;
        EXPECT_EQ(countOf(document, "<script src=\"search.js\" defer=\"\"></script>"), 1u);
        EXPECT_EQ(countOf(document, "<img"), 0u);
        EXPECT_EQ(countOf(document, "<[^>]*onerror"), 0u);
    }
    const std::string index = documentAfterLoad(url("index.html"), work);
    EXPECT_NE(index.find("&lt;script&gt;alert(1)&lt;/script&gt;\"'../ \xE2\x86\x90[2J"),
              std::string::npos)
        << index;
    const std::string area = documentAfterLoad(url("area-4.html"), work);
    EXPECT_NE(area.find("&lt;img src=x onerror=alert(2)&gt;&lt;script&gt;alert(3)"),
              std::string::npos)
        << area;
    screenshot("area-4.html", "site-area-hostile");
}

} // namespace
} // namespace vexlin
