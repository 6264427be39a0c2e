// Installs the build that made the program under test into a fresh prefix with "cmake --install"
// and looks at the result as a sysop gets it: the two programs, the manual pages (rendered by
// groff and checked by mandoc when they are there) and the installed vexlin run on a sample BBS.
// A reinstall keeps the settings of the vexlin installed before when they are valid. Then "make
// install" into a prefix with a blank in it, an upgrade by "make install" around a piped setup,
// and the demo script with the build given as an absolute folder outside the source tree.

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/archive_builders.h"
#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using namespace test_archives;

/// The full path of the program name found in a directory of $PATH, or none.
std::optional<std::string> findOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view directory = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (directory.empty()) {
            continue;
        }
        const std::filesystem::path candidate = std::filesystem::path(directory) / name;
        std::error_code error;
        const auto status = std::filesystem::status(candidate, error);
        if (!error && std::filesystem::is_regular_file(status) &&
            (status.permissions() & std::filesystem::perms::owner_exec) !=
                std::filesystem::perms::none) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

/// True when path is a regular file that its owner may run.
bool isExecutableFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::is_regular_file(status) &&
           (status.permissions() & std::filesystem::perms::owner_exec) !=
               std::filesystem::perms::none;
}

/// Puts bytes at program by a rename: the program installed there may have run a moment ago,
/// and a program that has just ended can still be busy for writing for a moment.
void replaceProgram(const std::string& program, const std::string& bytes) {
    writeFile(program + ".next", bytes);
    std::filesystem::rename(program + ".next", program);
}

const std::vector<std::string> manPages = {"vexlin.1", "vexlin-view.1", "vexlin-areas.1"};

/// One "cmake --install" of the build tree that holds the program under test, shared by the
/// tests of this file; the installed vexlin is each test's to change.
class Install : public testing::Test {
protected:
    void SetUp() override {
        const std::optional<std::string> found = findOnPath("cmake");
        if (!found) {
            GTEST_SKIP() << "cmake is not on PATH";
        }
        cmake = *found;
        ASSERT_TRUE(install().exitCode == 0) << lastInstallOutput;
    }

    /// Installs the build into the prefix (again, when called once more).
    ProgramResult install() {
        const std::string buildDir = std::filesystem::path(VEXLIN_BINARY).parent_path().string();
        ProgramResult result =
            runProgram(cmake, {"--install", buildDir, "--prefix", prefix()}, dir.path());
        lastInstallOutput = result.output;
        return result;
    }

    std::string prefix() const { return dir.file("prefix"); }
    std::string installed(std::string_view relative) const {
        return prefix() + "/" + std::string(relative);
    }
    std::string manPage(const std::string& name) const {
        return installed("share/man/man1/" + name);
    }

    TempDir dir;
    std::string cmake;
    std::string lastInstallOutput;
};

TEST_F(Install, PutsTheProgramsAndTheManualPagesInPlace) {
    EXPECT_TRUE(isExecutableFile(installed("bin/vexlin")));
    EXPECT_TRUE(isExecutableFile(installed("bin/vexlin-view")));
    EXPECT_TRUE(isExecutableFile(installed("bin/vexlin-areas")));
    for (const std::string& page : manPages) {
        SCOPED_TRACE(page);
        // The pages are installed as written, not generated.
        EXPECT_EQ(readFile(manPage(page)),
                  readFile(std::string(VEXLIN_SOURCE_DIR) + "/docs/" + page));
    }
}

TEST_F(Install, ManualPagesRenderWithoutWarnings) {
    const std::optional<std::string> groff = findOnPath("groff");
    if (!groff) {
        GTEST_SKIP() << "groff is not on PATH";
    }
    for (const std::string& page : manPages) {
        SCOPED_TRACE(page);
        // With -z nothing is formatted out, so whatever groff writes is a warning or an error.
        const ProgramResult check =
            runProgram(*groff, {"-ww", "-mandoc", "-Tutf8", "-z", manPage(page)}, dir.path());
        EXPECT_EQ(check.exitCode, 0);
        EXPECT_EQ(check.output, "");
    }
    // The rendered page, without bold and underlining, names every command in its synopsis.
    const ProgramResult shown = runProgram(
        *groff, {"-ww", "-mandoc", "-Tutf8", "-P-cbou", manPage("vexlin.1")}, dir.path());
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    for (const std::string_view expected :
         {"SYNOPSIS", "vexlin /A area\n", "vexlin /U area file.ext\n", "vexlin /N area mm/dd/yy\n",
          "vexlin /NT area\n", "vexlin /NS area\n", "vexlin /ND area days\n", "vexlin SETUP\n",
          "EXIT STATUS", "DOS CONVENTIONS", "ARCHIVES", "EXAMPLES", "SEE ALSO"}) {
        EXPECT_NE(shown.output.find(expected), std::string::npos) << expected;
    }
}

TEST_F(Install, ManualPagesPassMandocLint) {
    const std::optional<std::string> mandoc = findOnPath("mandoc");
    if (!mandoc) {
        GTEST_SKIP() << "mandoc is not on PATH";
    }
    for (const std::string& page : manPages) {
        SCOPED_TRACE(page);
        const ProgramResult lint = runProgram(*mandoc, {"-T", "lint", manPage(page)}, dir.path());
        EXPECT_EQ(lint.exitCode, 0) << lint.output;
        EXPECT_EQ(lint.output, "");
    }
}

/// A BBS whose area 1 holds a text file and a ZIP archive with a FILE_ID.DIZ.
class InstalledProgram : public Install {
protected:
    void SetUp() override {
        Install::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        tree.addArea("Utilities", "UTILS");
        tree.addEntry(1, EntryBytes()
                             .name("README.TXT")
                             .points(5)
                             .date("01/02/95")
                             .description("Read me first")
                             .uploader("Sysop"));
        tree.addEntry(1, EntryBytes()
                             .name("GAME.ZIP")
                             .points(0)
                             .date("06/15/24")
                             .description("stored game text")
                             .uploader("Jane"));
        tree.addAreaFile(1, "GAME.ZIP",
                         zipArchive({member("FILE_ID.DIZ", "Great game\r\n\r\nFor DOS\r\n")}));
        ASSERT_TRUE(tree.write());
    }

    ProgramResult runInstalled(std::vector<std::string> args) {
        return runProgram(installed("bin/vexlin"), std::move(args), tree.root());
    }

    BbsTree tree{dir.file("bbs")};
};

/// The listing of area 1 with ConfigBytes::configured(): colour item n is "0n", uploader lines.
std::string expectedListing() {
    return numberedColorHeader("Area: Utilities #1") +
           "|04README  .TXT      |055  |0601/02/95  |07Read me first\r\n" + std::string(33, ' ') +
           "|08U\\L by Sysop on 01/02/95\r\n" +
           "|04GAME    .ZIP      |050  |0606/15/24  |07Great game\r\n" + std::string(31, ' ') +
           "|07For DOS\r\n" + std::string(33, ' ') + "|08U\\L by Jane on 06/15/24\r\n";
}

TEST_F(InstalledProgram, StartsUnconfiguredAndWritesTheListingOnceConfigured) {
    const ProgramResult fresh = runInstalled({"/A", "1"});
    EXPECT_EQ(fresh.exitCode, 93) << fresh.output;
    EXPECT_FALSE(std::filesystem::exists(tree.listingFile("LIST.1")));

    writeConfigBlock(installed("bin/vexlin"), ConfigBytes::configured().bytes());
    const ProgramResult result = runInstalled({"/A", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readFile(tree.listingFile("LIST.1")), expectedListing());
    EXPECT_EQ(listFiles(tree.listingDir()), std::vector<std::string>{"LIST.1"});
    EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
}

TEST_F(InstalledProgram, ReinstallingKeepsValidSettingsOnlyAndPutsTheNewFileInPlaceByRename) {
    const std::string program = installed("bin/vexlin");
    const std::string built = readFile(VEXLIN_BINARY);
    const std::string builtBlock = readConfigBlock(VEXLIN_BINARY);
    const std::string configured = ConfigBytes::configured().bytes();
    struct Case {
        const char* name;
        /// The settings the installed program holds, or none for a file that is no vexlin.
        std::optional<std::string> block;
        bool kept;
        std::string message;
    };
    const Case cases[] = {
        {"configured", configured, true,
         "-- The settings of the vexlin installed before are kept\n"},
        {"not configured", builtBlock, false,
         "-- Settings not kept: " + program +
             " is not configured; run vexlin SETUP in the BBS directory\n"},
        {"colour 16", ConfigBytes::configured().color(3, "16").bytes(), false,
         "-- Settings not kept: the settings of " + program +
             " are not valid: colour 3 is not a code from 01 to 15; run vexlin SETUP in the BBS "
             "directory\n"},
        {"empty name", ConfigBytes::configured().outputName("").bytes(), false,
         "-- Settings not kept: the settings of " + program +
             " are not valid: the output name is empty; run vexlin SETUP in the BBS directory\n"},
        {"no vexlin", std::nullopt, false,
         "-- Settings not kept: " + program +
             " is not a vexlin program file; run vexlin SETUP in the BBS directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An older program stands there: the build with its settings and a byte more at the
        // end, or a script.
        std::string old = "#!/bin/sh\necho old vexlin\n";
        if (c.block) {
            replaceProgram(program, built);
            writeConfigBlock(program, *c.block);
            old = readFile(program) + '\0';
        }
        replaceProgram(program, old);
        const std::string oldLink = dir.file("old-vexlin");
        std::filesystem::remove(oldLink);
        std::filesystem::create_hard_link(program, oldLink);

        ASSERT_EQ(install().exitCode, 0) << lastInstallOutput;
        EXPECT_NE(lastInstallOutput.find("-- Installing: " + program + "\n" + c.message),
                  std::string::npos)
            << lastInstallOutput;
        EXPECT_EQ(readConfigBlock(program), c.kept ? configured : builtBlock);
        // Only the settings block differs from the build.
        writeFile(dir.file("expected"), built);
        writeConfigBlock(dir.file("expected"), c.kept ? configured : builtBlock);
        EXPECT_TRUE(readFile(program) == readFile(dir.file("expected")));
        // The old file was not written into: the new one was renamed over it, with the mode of
        // an installed program, and no copy is left beside it.
        EXPECT_TRUE(readFile(oldLink) == old);
        EXPECT_FALSE(std::filesystem::equivalent(program, oldLink));
        EXPECT_EQ(std::filesystem::status(program).permissions(), std::filesystem::perms(0755));
        EXPECT_EQ(listFiles(installed("bin")),
                  (std::vector<std::string>{"vexlin", "vexlin-areas", "vexlin-view"}));

        const ProgramResult run = runInstalled({"/A", "1"});
        EXPECT_EQ(run.exitCode, c.kept ? 0 : 93) << run.output;
        if (c.kept) {
            EXPECT_EQ(readFile(tree.listingFile("LIST.1")), expectedListing());
        }
    }
}

/// The build folder of the program under test.
std::string buildFolder() {
    return std::filesystem::path(VEXLIN_BINARY).parent_path().string();
}

TEST(MakeInstall, TakesAPrefixWithABlank) {
    const std::optional<std::string> make = findOnPath("make");
    if (!make || !findOnPath("cmake")) {
        GTEST_SKIP() << "make or cmake is not on PATH";
    }
    const TempDir dir;
    const std::string prefix = dir.file("with a blank") + "/prefix";
    // "-o release" takes the build as it is: the test installs the build it runs from.
    const ProgramResult result = runProgram(*make,
                                            {"-C", VEXLIN_SOURCE_DIR, "-o", "release", "install",
                                             "RELEASE=" + buildFolder(), "PREFIX=" + prefix},
                                            dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(isExecutableFile(prefix + "/bin/vexlin"));
    EXPECT_TRUE(isExecutableFile(prefix + "/bin/vexlin-view"));
    for (const std::string& page : manPages) {
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/share/man/man1/" + page)) << page;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("with")));
}

TEST(MakeInstall, AnUpgradeKeepsTheSettingsThatSetupStored) {
    const std::optional<std::string> make = findOnPath("make");
    if (!make || !findOnPath("cmake")) {
        GTEST_SKIP() << "make or cmake is not on PATH";
    }
    const TempDir dir;
    const std::string prefix = dir.file("bbs user") + "/vexlin prefix";
    const auto makeInstall = [&] {
        return runProgram(*make,
                          {"-C", VEXLIN_SOURCE_DIR, "-o", "release", "install",
                           "RELEASE=" + buildFolder(), "PREFIX=" + prefix},
                          dir.path());
    };
    BbsTree tree(dir.file("bbs"));
    tree.addArea("Utilities", "UTILS");
    tree.addEntry(1, EntryBytes().name("README.TXT").points(5).date("01/02/95").description("x"));
    ASSERT_TRUE(tree.write());
    const std::string program = prefix + "/bin/vexlin";

    const ProgramResult first = makeInstall();
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const ProgramResult setup =
        runProgram(program, {"SETUP"}, tree.root(), "aFILES\n414\nbn\nceintro.ans\nq");
    ASSERT_EQ(setup.exitCode, 0) << setup.output;
    const std::string stored = readConfigBlock(program);
    ASSERT_NE(stored, readConfigBlock(VEXLIN_BINARY));

    const ProgramResult second = makeInstall();
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("-- The settings of the vexlin installed before are kept\n"),
              std::string::npos)
        << second.output;
    EXPECT_EQ(readConfigBlock(program), stored);
    const ProgramResult listing = runProgram(program, {"/A", "1"}, tree.root());
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    EXPECT_NE(readFile(tree.listingFile("FILES.1")).find("|14README  .TXT"), std::string::npos);
}

TEST(Demo, RunsWithAnAbsoluteBuildFolderOutsideTheSourceTree) {
    const TempDir dir;
    // The build is named through a link whose path has blanks, and the demo is made in a folder
    // whose path has blanks too.
    const std::string build = dir.file("build folder");
    std::filesystem::create_directory_symlink(buildFolder(), build);
    const std::string current = dir.file("demo here");
    std::filesystem::create_directory(current);
    const ProgramResult result = runProgram(std::string(VEXLIN_SOURCE_DIR) + "/scripts/demo.sh",
                                            {build}, current, "", {}, std::chrono::seconds(120));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const std::string_view area : {"1", "2", "3"}) {
        SCOPED_TRACE(area);
        const std::string listing = "LISTS/LIST." + std::string(area);
        EXPECT_NE(result.output.find("vexlin /A " + std::string(area) + ": exit code 0\n"),
                  std::string::npos)
            << result.output;
        // Each listing is shown by the viewer; on a pipe as text, like everything else.
        EXPECT_NE(result.output.find("=== " + listing + " ===\n"), std::string::npos);
        EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.output;
        EXPECT_TRUE(std::filesystem::is_regular_file(current + "/build/demo/" + listing));
    }
}

TEST_F(InstalledProgram, AreasTableUsesTheVexlinInstalledBesideIt) {
    writeConfigBlock(installed("bin/vexlin"), ConfigBytes::configured().bytes());
    ASSERT_EQ(runInstalled({"/A", "1"}).exitCode, 0);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char today[16] = {};
    std::strftime(today, sizeof today, "%Y-%m-%d", &local);
    // The listing's name comes from the settings of the installed vexlin; the one in the build
    // tree is not configured.
    const ProgramResult result = runProgram(installed("bin/vexlin-areas"), {}, tree.root());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "AREA  NAME       DIR    RECORDS  LISTING  DATE        NEW  IN STEP\n"
                             "   1  Utilities  UTILS        2  LIST.1   " +
                                 std::string(today) + "    0  yes\n");
}

} // namespace
} // namespace vexlin
