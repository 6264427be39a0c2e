// The page of vexlin-view --html as a real browser draws it: headless Chromium takes a screenshot,
// kept under the build folder in test-artifacts/, and the pixels show the PC colours and the box
// characters. One page has known cells in every colour; the other is the demo's listing. The
// tests skip where Debian's chromium is not installed.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/headless_browser.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

const std::filesystem::path buildDir = std::filesystem::path(VEXLIN_BINARY).parent_path();

/// The page's CSS pixels are drawn as this many screenshot pixels, so that the strokes of a
/// glyph are several pixels wide and hold pixels wholly in their colour.
constexpr int scale = 3;

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

/// The 16 PC text colours as the page's style sheet gives them, by colour number.
constexpr std::array<Rgb, 16> pcColors = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

/// The PC colour 0..15 a pixel has exactly; -1 for the blend at a glyph's edge.
int pcColorOf(Rgb pixel) {
    for (std::size_t color = 0; color < pcColors.size(); ++color) {
        if (pcColors[color] == pixel) {
            return static_cast<int>(color);
        }
    }
    return -1;
}

/// True when pixel is PC colour 1..15 drawn over the black page at 60 % or more, as the pixels
/// where two glyphs of a line meet are.
bool isShadeOf(Rgb pixel, int color) {
    const Rgb full = pcColors[static_cast<std::size_t>(color)];
    const int fullMost = std::max({full.red, full.green, full.blue});
    const int most = std::max({pixel.red, pixel.green, pixel.blue});
    if (most * 10 < fullMost * 6) {
        return false;
    }
    const auto near = [&](int channel, int fullChannel) {
        return std::abs(channel * fullMost - fullChannel * most) <= 4 * fullMost;
    };
    return near(pixel.red, full.red) && near(pixel.green, full.green) &&
           near(pixel.blue, full.blue);
}

/// A decoded screenshot.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(int x, int y) const {
        const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)) *
                                   3;
        return {rgb[offset], rgb[offset + 1], rgb[offset + 2]};
    }
    int colorAt(int x, int y) const { return pcColorOf(at(x, y)); }
    /// True when the 3 x 3 pixels from x, y down and right are all exactly color: the inside of
    /// a stroke, which no blend at a glyph's edge can be.
    bool solidAt(int x, int y, int color) const {
        for (int dy = 0; dy < 3; ++dy) {
            for (int dx = 0; dx < 3; ++dx) {
                if (x + dx >= width || y + dy >= height || colorAt(x + dx, y + dy) != color) {
                    return false;
                }
            }
        }
        return true;
    }
};

/// The PNG file at path as 8-bit RGB, by libpng; none when it cannot be decoded.
std::optional<Picture> readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

std::string viewerPath() {
    return (buildDir / "vexlin-view").string();
}

/// Writes vexlin-view's page of the listing at listingPath to artifacts as name + ".html", has
/// Chromium take a screenshot of it widthCss x heightCss CSS pixels large into name + ".png"
/// there, and decodes it. The browser runs as a child with an argument vector, a time limit,
/// a new empty profile and home in work, and nothing it may fetch.
std::optional<Picture> screenshotOfPage(const std::string& listingPath, const std::string& name,
                                        int widthCss, int heightCss, const TempDir& work) {
    const std::filesystem::path artifacts = buildDir / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    const std::string pagePath = (artifacts / (name + ".html")).string();
    const std::string pngPath = (artifacts / (name + ".png")).string();
    std::filesystem::remove(pngPath);

    const ProgramResult page = runProgram(viewerPath(), {"--html", listingPath}, work.path());
    EXPECT_EQ(page.exitCode, 0) << page.output;
    writeFile(pagePath, page.output);

    const ProgramResult browser =
        runChromium({"--force-device-scale-factor=" + std::to_string(scale),
                     "--window-size=" + std::to_string(widthCss) + "," + std::to_string(heightCss),
                     "--screenshot=" + pngPath},
                    "file://" + pagePath, work);
    EXPECT_EQ(browser.exitCode, 0) << browser.output;
    std::optional<Picture> picture = readPng(pngPath);
    EXPECT_TRUE(picture) << "no screenshot in " << pngPath << "; chromium said:\n"
                         << browser.output;
    if (picture) {
        EXPECT_EQ(picture->width, widthCss * scale);
        EXPECT_EQ(picture->height, heightCss * scale);
    }
    return picture;
}

/// A run of rows in one colour.
struct Band {
    int color = 0;
    int first = 0;
    int last = 0;
};

/// The colours met going down column x, each run of rows exactly in one colour as one band;
/// black and the blends at glyph edges are passed over, and so are runs of a few rows.
std::vector<Band> bandsDownColumn(const Picture& picture, int x) {
    std::vector<Band> bands;
    for (int y = 0; y < picture.height; ++y) {
        const int color = picture.colorAt(x, y);
        if (color <= 0) {
            continue;
        }
        if (!bands.empty() && bands.back().color == color && bands.back().last >= y - 3) {
            bands.back().last = y;
        } else {
            if (!bands.empty() && bands.back().last - bands.back().first < 4) {
                bands.pop_back();
            }
            bands.push_back({color, y, y});
        }
    }
    if (!bands.empty() && bands.back().last - bands.back().first < 4) {
        bands.pop_back();
    }
    return bands;
}

/// The length of the longest run of pixels in shades of color along any row (across) or any
/// column (down) that holds a pixel wholly in color.
int longestRun(const Picture& picture, int color, bool across) {
    const int lines = across ? picture.height : picture.width;
    const int length = across ? picture.width : picture.height;
    int longest = 0;
    for (int line = 0; line < lines; ++line) {
        int run = 0;
        bool whole = false;
        for (int step = 0; step < length; ++step) {
            const Rgb pixel = across ? picture.at(step, line) : picture.at(line, step);
            if (isShadeOf(pixel, color)) {
                ++run;
                whole = whole || pcColorOf(pixel) == color;
            } else {
                run = 0;
                whole = false;
            }
            if (whole) {
                longest = std::max(longest, run);
            }
        }
    }
    return longest;
}

/// The topmost row where a stroke is drawn wholly in color; -1 when there is none.
int topmostSolidRow(const Picture& picture, int color) {
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (picture.solidAt(x, y, color)) {
                return y;
            }
        }
    }
    return -1;
}

TEST(ListingPageInBrowser, KnownCellsShowTheirColoursAndBoxLines) {
    if (!haveChromium()) {
        GTEST_SKIP() << chromiumProgram << " is missing (scripts/install-deps.sh installs it)";
    }
    // Line 0 in the light grey of the start, then a line in each colour 1..15: six full blocks,
    // a blank, six horizontal box lines, a blank and a vertical box line, so that the blocks of
    // the lines touch, the horizontal lines join across their cells and the vertical ones across
    // the lines.
    const std::string cells = std::string(6, '\xDB') + " " + std::string(6, '\xC4') + " \xB3\r\n";
    std::string listing = cells;
    for (int color = 1; color <= 15; ++color) {
        listing += "|" + std::string(color < 10 ? "0" : "") + std::to_string(color) + cells;
    }
    const TempDir work;
    writeFile(work.file("CELLS.1"), listing);
    const std::optional<Picture> picture =
        screenshotOfPage(work.file("CELLS.1"), "listing-page-cells", 400, 400, work);
    ASSERT_TRUE(picture);

    // The page's padding is 8 CSS pixels; the blocks begin there, and six of them in light grey
    // measure the width of a cell.
    const int left = 8 * scale;
    int top = 0;
    while (top < picture->height && picture->colorAt(left + 1, top) != 7) {
        ++top;
    }
    ASSERT_LT(top, picture->height) << "no light grey block at the left edge";
    // Where two blocks meet the pixels may be a shade lighter.
    int blocksEnd = left + 1;
    while (blocksEnd < picture->width && isShadeOf(picture->at(blocksEnd, top + 2), 7)) {
        ++blocksEnd;
    }
    const double cell = (blocksEnd - left) / 6.0;
    ASSERT_GT(cell, 4.0 * scale);

    // Down the middle of the blocks: one band for each line, in the listing's colours.
    const std::vector<Band> bands = bandsDownColumn(*picture, left + static_cast<int>(3 * cell));
    std::vector<int> colors;
    for (const Band& band : bands) {
        colors.push_back(band.color);
    }
    EXPECT_EQ(colors, (std::vector<int>{7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    ASSERT_EQ(bands.size(), 16u);

    for (const Band& band : bands) {
        SCOPED_TRACE(testing::Message() << "colour " << band.color);
        // Some row of the line is in the line's colour all the way across its six box lines,
        // wholly so between the places where two of them meet.
        const int from = left + static_cast<int>(7 * cell) + 3;
        const int to = left + static_cast<int>(13 * cell) - 3;
        bool joined = false;
        for (int y = band.first; y <= band.last && !joined; ++y) {
            int whole = 0;
            joined = true;
            for (int x = from; x <= to && joined; ++x) {
                joined = isShadeOf(picture->at(x, y), band.color);
                whole += picture->colorAt(x, y) == band.color ? 1 : 0;
            }
            joined = joined && whole > (to - from) / 2;
        }
        EXPECT_TRUE(joined) << "no unbroken horizontal line from x " << from << " to " << to;
    }
    // Some column of the vertical lines' cell is drawn from the first line to the last.
    bool joinedDown = false;
    for (int x = left + static_cast<int>(14 * cell); x < left + static_cast<int>(15 * cell); ++x) {
        bool drawn = true;
        for (int y = bands.front().first + 1; y < bands.back().last && drawn; ++y) {
            drawn = picture->at(x, y) != pcColors[0];
        }
        joinedDown = joinedDown || drawn;
    }
    EXPECT_TRUE(joinedDown) << "the vertical box lines do not join from line to line";
}

TEST(ListingPageInBrowser, DemoListingShowsItsColoursAndBoxes) {
    if (!haveChromium()) {
        GTEST_SKIP() << chromiumProgram << " is missing (scripts/install-deps.sh installs it)";
    }
    const std::string sampleBbs = (buildDir / "vexlin-sample-bbs").string();
    if (!std::filesystem::exists(sampleBbs)) {
        GTEST_SKIP() << "vexlin-sample-bbs is not built";
    }
    // The demo's BBS and settings: area name 11, header text 14, rule 9, file name 15,
    // points 12, date 10, description 7, uploader 8.
    const TempDir work;
    const std::string bbs = work.file("bbs");
    ASSERT_EQ(runProgram(sampleBbs, {bbs}, work.path()).exitCode, 0);
    const std::string program = copyProgram(bbs, ConfigBytes::configured()
                                                     .color(1, "11")
                                                     .color(2, "14")
                                                     .color(3, "09")
                                                     .color(4, "15")
                                                     .color(5, "12")
                                                     .color(6, "10")
                                                     .color(7, "07")
                                                     .color(8, "08"));
    const ProgramResult created = runProgram(program, {"/A", "1"}, bbs);
    ASSERT_EQ(created.exitCode, 0) << created.output;
    const std::optional<Picture> picture =
        screenshotOfPage(bbs + "/LISTS/LIST.1", "listing-page-demo", 1000, 600, work);
    ASSERT_TRUE(picture);

    // The header's lines, then the first entry's file name, points, date and description, then
    // its uploader line, in their colours from the top down.
    const int areaName = topmostSolidRow(*picture, 11);
    const int headerText = topmostSolidRow(*picture, 14);
    const int rule = topmostSolidRow(*picture, 9);
    const int uploader = topmostSolidRow(*picture, 8);
    EXPECT_GE(areaName, 0);
    EXPECT_LT(areaName, headerText);
    EXPECT_LT(headerText, rule);
    for (const int entryColor : {15, 12, 10, 7}) {
        SCOPED_TRACE(testing::Message() << "colour " << entryColor);
        const int row = topmostSolidRow(*picture, entryColor);
        EXPECT_LT(rule, row);
        EXPECT_LT(row, uploader);
    }

    // The rule is 78 box lines joined into one, at least 6 CSS pixels a cell in any monospace
    // font at 16 pixels; a missing glyph or a question mark would leave gaps.
    EXPECT_GE(longestRun(*picture, 9, true), 78 * 6 * scale);
    // DISKUTIL's FILE_ID.DIZ box in light grey: its top and bottom are 22 double lines between
    // two corners, and its sides run down from the corner of the top through the line between
    // to the corner of the bottom, two lines of at least 16 CSS pixels.
    EXPECT_GE(longestRun(*picture, 7, true), 22 * 6 * scale);
    EXPECT_GE(longestRun(*picture, 7, false), 2 * 16 * scale);
}

} // namespace
} // namespace vexlin
