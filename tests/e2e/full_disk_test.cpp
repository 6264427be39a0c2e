// The built program with a file-size limit standing in for a full disk: the listing written by
// "/A", the listing rewritten by the updates and the program file written by setup each fail
// part way. Every run must say so, end with its own exit code and leave the old file as it was.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/archive_builders.h"
#include "support/background_run.h"
#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/program_copy.h"
#include "support/run_checks.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using namespace test_archives;

const std::string indent33(33, ' ');

/// The internal header of area 1, "Files", with ConfigBytes::configured() colours.
const std::string header = numberedColorHeader("Area: Files #1");

/// The stored name of file i of the area: F000.TXT, F001.TXT, ...
std::string fileName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    return name;
}

/// The listing entry of file i.
std::string entryText(int i) {
    return "|04" + paddedDosName(fileName(i)) + "      |050  |0605/05/95  |07Text file " +
           std::to_string(i) + "\r\n" + indent33 + "|08U\\L by SYSOP on 05/05/95\r\n";
}

/// The entries of the files first .. last - 1.
std::string entriesText(int first, int last) {
    std::string text;
    for (int i = first; i < last; ++i) {
        text += entryText(i);
    }
    return text;
}

/// A BBS whose area 1 holds fileCount text files, an old listing of all but the last one, and
/// a configured program copy.
class FullDisk : public testing::Test {
protected:
    static constexpr int fileCount = 40;

    FullDisk() : tree(dir.file("bbs")) {
        tree.addArea("Files", "FILES");
        for (int i = 0; i < fileCount; ++i) {
            tree.addEntry(1, EntryBytes()
                                 .name(fileName(i))
                                 .date("05/05/95")
                                 .description("Text file " + std::to_string(i))
                                 .uploader("SYSOP"));
        }
        program = copyProgram(programDir.path(), ConfigBytes::configured());
    }

    void SetUp() override {
        ASSERT_TRUE(tree.write());
        writeFile(listingPath(), oldListing);
    }

    std::string listingPath() const { return tree.listingFile("LIST.1"); }

    /// Runs the program with its files limited to maxFileBytes; checks that no signal or
    /// sanitizer ended it.
    BackgroundResult runLimited(const std::vector<std::string>& args, std::uint64_t maxFileBytes,
                                const std::string& keys = "") {
        BackgroundOptions options;
        options.maxFileBytes = maxFileBytes;
        options.stdinBytes = keys;
        BackgroundRun run(program, args, tree.root(), options);
        BackgroundResult result = run.wait(std::chrono::seconds(30));
        EXPECT_EQ(result.signal, 0);
        EXPECT_FALSE(hasSanitizerReport(result.output)) << result.output;
        return result;
    }

    /// Nothing is left of the run: no work directory, no temporary file.
    void expectNothingLeft() {
        EXPECT_EQ(listFiles(tree.listingDir()), std::vector<std::string>{"LIST.1"});
        EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
    }

    const std::string oldListing = header + entriesText(0, fileCount - 1);
    const std::string newListing = header + entriesText(0, fileCount);
    TempDir programDir;
    TempDir dir;
    BbsTree tree;
    std::string program;
};

TEST_F(FullDisk, ListingThatCannotBeWrittenWholeKeepsTheOldOne) {
    const std::string reason =
        "Write Error - Cannot Write " + listingPath() + ": File too large - Program Aborted";
    // The old listing as a Linux editor leaves it, under a header of other colours: the
    // rewrite finds the entries by their layout and writes every line anew.
    std::string irregular;
    for (std::size_t i = 0; i < oldListing.size(); ++i) {
        if (!(oldListing[i] == '\r' && i + 1 < oldListing.size() && oldListing[i + 1] == '\n')) {
            irregular += oldListing[i];
        }
    }
    irregular.replace(irregular.find("|01"), 3, "|11");
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::uint64_t maxFileBytes;
        const std::string* before;
    };
    const Case cases[] = {
        {"/A, no byte can be written", {"/A", "1"}, 0, &oldListing},
        {"/A, the disk fills within the first buffer", {"/A", "1"}, 1000, &oldListing},
        {"/A, the disk fills just before the end", {"/A", "1"}, newListing.size() - 1, &oldListing},
        {"/U, the rewrite fills the disk", {"/U", "1", fileName(fileCount - 1)}, 1000, &oldListing},
        {"/U, the rewrite lacks one byte",
         {"/U", "1", fileName(fileCount - 1)},
         newListing.size() - 1,
         &oldListing},
        {"/N, the rewrite fills the disk", {"/N", "1", "01/01/95"}, 1000, &oldListing},
        {"/U, the rewrite of an LF listing fills the disk",
         {"/U", "1", fileName(fileCount - 1)},
         1000,
         &irregular},
        {"/U, the rewrite of an LF listing lacks one byte",
         {"/U", "1", fileName(fileCount - 1)},
         newListing.size() - 1,
         &irregular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(listingPath(), *c.before);
        const BackgroundResult result = runLimited(c.args, c.maxFileBytes);
        EXPECT_EQ(result.exitCode, 80);
        EXPECT_NE(withoutControlSequences(result.output).find(reason), std::string::npos)
            << withoutControlSequences(result.output);
        EXPECT_EQ(readFile(listingPath()), *c.before);
        expectNothingLeft();
    }
    // With room for the whole listing each command completes.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/A", "1"}, {"/U", "1", fileName(fileCount - 1)}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        writeFile(listingPath(), oldListing);
        EXPECT_EQ(runLimited(args, newListing.size()).exitCode, 0);
        EXPECT_EQ(readFile(listingPath()), newListing);
        expectNothingLeft();
    }
}

TEST_F(FullDisk, ReorderThatCannotStartAppendsOnlyWhatIsNotListedYet) {
    // The temporary file cannot be made, and the disk has no room beyond the old listing: an
    // entry already listed needs no room, a new one cannot be appended.
    std::filesystem::create_directory(tree.listingFile("1.TMP"));
    struct Case {
        std::string label;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"/U of a file listed already",
         {"/U", "1", fileName(0)},
         89,
         "Cannot Create Temporary File - Output Listing NOT sorted!"},
        {"/N whose files are all listed but the last",
         {"/N", "1", "01/01/95"},
         80,
         "Write Error - Cannot Write " + listingPath() + ": File too large - Program Aborted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(listingPath(), oldListing);
        const BackgroundResult result = runLimited(c.args, oldListing.size());
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(withoutControlSequences(result.output).find(c.message), std::string::npos)
            << withoutControlSequences(result.output);
        EXPECT_EQ(readFile(listingPath()), oldListing);
    }
    // With room for the one entry not listed, that one is appended, and only once.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(runLimited({"/N", "1", "01/01/95"}, newListing.size()).exitCode, 89);
        EXPECT_EQ(readFile(listingPath()), newListing);
    }
    std::filesystem::remove(tree.listingFile("1.TMP"));
}

TEST_F(FullDisk, DescriptionReadInProcessNeedsNoRoomBesideTheListing) {
    // No file of the FILE_ID.DIZ's size fits any more, the listing still does: the description
    // read in-process goes straight into the listing, with no work file on the way.
    tree.addEntry(1, EntryBytes()
                         .name("BIG.ZIP")
                         .date("05/05/95")
                         .description("Stored for the archive")
                         .uploader("SYSOP"));
    tree.addAreaFile(1, "BIG.ZIP",
                     zipArchive({member("FILE_ID.DIZ", "From the archive\r\n" +
                                                           std::string(20000, 'x') + "\r\n")}));
    ASSERT_TRUE(tree.write());
    const BackgroundResult result = runLimited({"/A", "1"}, 12000);
    EXPECT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
    EXPECT_EQ(readFile(listingPath()),
              newListing + "|04BIG     .ZIP      |050  |0605/05/95  |07From the archive\r\n" +
                  std::string(31, ' ') + "|07" + std::string(46, 'x') + "\r\n" + indent33 +
                  "|08U\\L by SYSOP on 05/05/95\r\n");
    expectNothingLeft();
}

TEST_F(FullDisk, RewriteThatCopiesFromTheOldListingKeepsItWhenTheDiskFills) {
    // 600 files, the listing about 60 KB: the rewrite copies the old listing's entries in front
    // of the new one from its file (copy_file_range), and the disk fills in that copy or in the
    // write behind it.
    constexpr int largeCount = 600;
    constexpr int added = 500;
    for (int i = fileCount; i < largeCount; ++i) {
        tree.addEntry(1, EntryBytes()
                             .name(fileName(i))
                             .date("05/05/95")
                             .description("Text file " + std::to_string(i))
                             .uploader("SYSOP"));
    }
    ASSERT_TRUE(tree.write());
    const std::string before = header + entriesText(0, added) + entriesText(added + 1, largeCount);
    const std::string after = header + entriesText(0, largeCount);
    const std::string reason =
        "Write Error - Cannot Write " + listingPath() + ": File too large - Program Aborted";
    for (const std::uint64_t maxFileBytes :
         {std::uint64_t{20000}, std::uint64_t{after.size() - 1}}) {
        SCOPED_TRACE(maxFileBytes);
        writeFile(listingPath(), before);
        const BackgroundResult result = runLimited({"/U", "1", fileName(added)}, maxFileBytes);
        EXPECT_EQ(result.exitCode, 80);
        EXPECT_NE(withoutControlSequences(result.output).find(reason), std::string::npos)
            << withoutControlSequences(result.output);
        EXPECT_TRUE(readFile(listingPath()) == before);
        expectNothingLeft();
    }
    writeFile(listingPath(), before);
    EXPECT_EQ(runLimited({"/U", "1", fileName(added)}, after.size()).exitCode, 0);
    EXPECT_TRUE(readFile(listingPath()) == after);
    expectNothingLeft();
}

TEST_F(FullDisk, SettingsThatCannotBeStoredLeaveTheProgramFileAsItWas) {
    const std::string before = readFile(program);
    const BackgroundResult result = runLimited({"SETUP"}, before.size() / 2, "aFULL\nq");
    EXPECT_EQ(result.exitCode, 81);
    EXPECT_NE(withoutControlSequences(result.output)
                  .find("Write Error - Cannot Store Settings in " + program +
                        ": File too large - Settings NOT saved!"),
              std::string::npos)
        << withoutControlSequences(result.output);
    EXPECT_EQ(readFile(program), before);
    EXPECT_EQ(listFiles(programDir.path()), std::vector<std::string>{"vexlin"});
    // With room for the copy the same keys are stored.
    EXPECT_EQ(runLimited({"SETUP"}, before.size(), "aFULL\nq").exitCode, 0);
    EXPECT_EQ(readConfigBlock(program).substr(0, 5), "\x04"
                                                     "FULL");
    EXPECT_EQ(listFiles(programDir.path()), std::vector<std::string>{"vexlin"});
}

} // namespace
} // namespace vexlin
