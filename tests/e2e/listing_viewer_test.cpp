// The built vexlin-view: its command line, what it refuses to show, and a listing longer than the
// blocks it reads.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

std::string viewerPath() {
    return (std::filesystem::path(VEXLIN_BINARY).parent_path() / "vexlin-view").string();
}

TEST(ListingViewerRuns, RefusesWhatIsNotARegularFile) {
    const TempDir dir;
    std::filesystem::create_directory(dir.file("LISTS"));
    ASSERT_EQ(mkfifo(dir.file("LIST.1").c_str(), 0600), 0);
    // A FIFO with no writer would hold a viewer that waits for one; /dev/zero never ends.
    for (const std::string& path :
         {dir.file("LISTS"), dir.file("LIST.1"), std::string("/dev/zero")}) {
        for (const std::string_view form : {"--terminal", "--text", "--html"}) {
            SCOPED_TRACE(path + " " + std::string(form));
            std::vector<std::string> args = {path};
            if (form != "--terminal") {
                args.insert(args.begin(), std::string(form));
            }
            const ProgramResult result =
                runProgram(viewerPath(), args, dir.path(), "", {}, std::chrono::seconds(10));
            EXPECT_EQ(result.exitCode, 1);
            // Nothing of a page is written for what cannot be shown.
            EXPECT_EQ(result.output.rfind("vexlin-view: " + path + ": ", 0), 0u) << result.output;
        }
    }
}

TEST(ListingViewerRuns, TakesOneFormAtMostAndExactlyOneFile) {
    const TempDir dir;
    writeFile(dir.file("LIST.1"), "|12a&\r\n");
    writeFile(dir.file("-x"), "|12a&\r\n");
    const std::string list = dir.file("LIST.1");
    const std::string usage =
        "usage: vexlin-view [--text | --html | --color=auto|always|never] LISTING\n";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string output; // the whole output; for a page, its part from <pre>
    };
    const std::vector<Case> cases = {
        // The output is a pipe: colours only when asked for.
        {{list}, 0, "a&\r\n"},
        {{"--color=auto", list}, 0, "a&\r\n"},
        {{"--color=never", list}, 0, "a&\r\n"},
        {{"--color=always", list}, 0, "\x1b[37m\x1b[91ma&\n\x1b[0m"},
        {{"--color=sometimes", list}, 2, usage},
        {{"--text", list}, 0, "a&\r\n"},
        {{list, "--text"}, 0, "a&\r\n"},
        {{"--html", list},
         0,
         "<pre>\n<span class=\"c12\">a&amp;\n</span></pre>\n</body>\n</html>\n"},
        // After "--" a name that begins with "-" is a file.
        {{"--text", "--", "-x"}, 0, "a&\r\n"},
        {{}, 2, usage},
        {{"--text"}, 2, usage},
        {{"--text", "--html", list}, 2, usage},
        {{"--html", "--html", list}, 2, usage},
        {{"--pdf", list}, 2, usage},
        {{"-x"}, 2, usage},
        {{list, list}, 2, usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramResult result = runProgram(viewerPath(), c.args, dir.path());
        EXPECT_EQ(result.exitCode, c.exitCode);
        const std::size_t pre = result.output.find("<pre>");
        EXPECT_EQ(pre == std::string::npos ? result.output : result.output.substr(pre), c.output);
    }
    // A page is titled with the listing's file name, without its folder.
    const ProgramResult page = runProgram(viewerPath(), {"--html", list}, dir.path());
    EXPECT_NE(page.output.find("<title>LIST.1</title>"), std::string::npos) << page.output;
}

TEST(ListingViewerRuns, AListingLongerThanTheReadBlocksIsShownWhole) {
    // A colour switch or a CR LF ends at every 4 KiB up to 192 KiB, cut after its "|", after its
    // "|1" or after its CR in turn, so whatever power of two the viewer reads in, its block
    // boundaries split each kind.
    std::string listing;
    std::string expected = "\x1b[37m";
    for (std::size_t k = 1; k <= 48; ++k) {
        const std::size_t boundary = k * 4096;
        const std::size_t before = k % 3 == 1 ? 2 : 1; // bytes of the piece ahead of the boundary
        const std::size_t filler = boundary - before - listing.size();
        listing += std::string(filler, 'a');
        expected += std::string(filler, 'a');
        if (k % 3 == 2) {
            listing += "\r\n";
            expected += "\n";
        } else {
            listing += "|12";
            expected += "\x1b[91m";
        }
    }
    listing += "end";
    expected += "end\x1b[0m";
    const TempDir dir;
    writeFile(dir.file("LIST.1"), listing);
    // A listing published through a symbolic link is shown through it.
    std::filesystem::create_symlink(dir.file("LIST.1"), dir.file("LINK.1"));
    for (const char* name : {"LIST.1", "LINK.1"}) {
        SCOPED_TRACE(name);
        const ProgramResult result =
            runProgram(viewerPath(), {"--color=always", dir.file(name)}, dir.path());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.output == expected) << "the output differs; " << result.output.size()
                                               << " bytes, " << expected.size() << " expected";
    }
}

} // namespace
} // namespace vexlin
