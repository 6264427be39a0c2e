// "/A", "/U" and the "/N" updates run as the built program over folders that change under the
// run or hold what a listing run does not expect: a .DIR file cut while the run goes, a FIFO at
// the listing's name, links at the names of the work directory and the staging file, and a
// listing and an external header that are links to copies kept elsewhere. No run hangs, none
// removes or writes anything through a link it was not meant to follow, and the links the sysop
// made stay links.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

/// The entry of a file with no file points and no extended lines, in the colours of
/// ConfigBytes::configured().
std::string entryOf(const std::string& storedName, const std::string& date,
                    const std::string& descriptionLine) {
    return "|04" + storedName + "      |050  |06" + date + "  |07" + descriptionLine + "\r\n" +
           indent33 + "|08U\\L by SYSOP on " + date + "\r\n";
}

/// A file of area 1 uploaded by SYSOP.
EntryBytes entryBytes(const std::string& name, const std::string& date,
                      const std::string& descriptionLine) {
    return EntryBytes().name(name).date(date).description(descriptionLine).uploader("SYSOP");
}

const std::string good1Entry = entryOf("GOOD1   .TXT", "01/01/95", "First good file");
const std::string good2Entry = entryOf("GOOD2   .TXT", "06/06/95", "Second good file");

/// Writes an executable shell script standing in for an extraction tool.
void writeTool(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

/// The text a symbolic link holds; empty when path is no link.
std::string linkText(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

/// A configured program copy and a folder for one BBS at a time, with room beside it for what
/// lies outside the BBS.
class HostileFolders : public testing::Test {
protected:
    HostileFolders() { program = copyProgram(programDir.path(), ConfigBytes::configured()); }

    /// The BBS root, where the program runs.
    std::string root() const { return dir.file("bbs"); }
    /// A folder outside the BBS.
    std::string outside() const { return dir.file("outside"); }

    /// Area 1, "Links", holding GOOD1.TXT and GOOD2.TXT, written afresh; outside it a folder
    /// holding files of the names the work directory holds during a run.
    BbsTree freshBbs() {
        removeTree(root());
        removeTree(outside());
        BbsTree tree(root());
        tree.addArea("Links", "LINKS");
        tree.addEntry(1, entryBytes("GOOD1.TXT", "01/01/95", "First good file"));
        tree.addEntry(1, entryBytes("GOOD2.TXT", "06/06/95", "Second good file"));
        EXPECT_TRUE(tree.write());
        writeFile(outside() + "/FILE_ID.DIZ", "someone else's");
        writeFile(outside() + "/file_id.diz", "someone else's");
        writeFile(outside() + "/ARCHIVE.ARJ", "someone else's");
        writeFile(outside() + "/PRECIOUS.TXT", "someone else's");
        return tree;
    }

    /// Runs program with args in the BBS root and checks that it ended by itself with exitCode
    /// and no sanitizer report.
    BackgroundResult run(const std::vector<std::string>& args, int exitCode,
                         const BackgroundOptions& options = {}) {
        SCOPED_TRACE(testing::PrintToString(args));
        BackgroundRun child(program, args, root(), options);
        BackgroundResult result = child.wait(std::chrono::seconds(30));
        EXPECT_EQ(result.exitCode, exitCode) << withoutControlSequences(result.output);
        EXPECT_EQ(result.signal, 0);
        EXPECT_FALSE(hasSanitizerReport(result.output)) << result.output;
        return result;
    }

    TempDir programDir;
    TempDir dir;
    std::string program;
};

TEST_F(HostileFolders, DirFileCutWhileTheRunGoesEndsTheListingAtItsLastWholeRecord) {
    // The BBS deletes records while a cron run goes: the stand-in for unzip, which the first
    // archive needs, cuts the .DIR file in the middle of a record well behind what the run has
    // read so far. The run lists the records that are still whole and ends.
    constexpr int records = 1000;
    constexpr int wholeAfterCut = 600;
    const std::string header = numberedColorHeader("Area: Shrink #1");
    ZipMember shrunk = member("FILE_ID.DIZ", "never decoded");
    shrunk.method = 1; // shrink, which only unzip decodes
    std::string expected = header + entryOf("CUT     .ZIP", "02/02/95", "Stored for the archive");
    for (int i = 1; i < wholeAfterCut; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d   .TXT", i);
        expected += entryOf(name, "02/02/95", "File " + std::to_string(i));
    }
    const std::vector<std::vector<std::string>> commands = {{"/A", "1"}, {"/N", "1", "01/01/95"}};
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args.front());
        removeTree(root());
        BbsTree tree(root());
        tree.addArea("Shrink", "SHRINK");
        tree.addEntry(1, entryBytes("CUT.ZIP", "02/02/95", "Stored for the archive"));
        tree.addAreaFile(1, "CUT.ZIP", zipArchive({shrunk}));
        for (int i = 1; i < records; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%04d.TXT", i);
            tree.addEntry(1, entryBytes(name, "02/02/95", "File " + std::to_string(i)));
        }
        ASSERT_TRUE(tree.write());
        writeFile(tree.listingFile("LIST.1"), header);
        const std::string tools = programDir.file("tools");
        writeTool(tools + "/unzip", "truncate -s " +
                                        std::to_string(wholeAfterCut * EntryBytes::size + 70) +
                                        " '" + tree.dirFile(1) + "'\nexit 3\n");
        BackgroundOptions options;
        options.environment = {"PATH=" + tools + ":/usr/bin:/bin"};
        // A run that wrote empty entries without end would fill the disk.
        options.maxFileBytes = std::uint64_t{64} << 20;

        run(args, 0, options);
        EXPECT_EQ(tryReadFile(tree.listingFile("LIST.1")).value_or("<no listing>"), expected);
        removeTree(tools);
    }
}

TEST_F(HostileFolders, FifoAtTheListingsNameIsRefusedWithoutWaiting) {
    // Nothing ever writes to the FIFO, so a run that opened it to append would wait for ever.
    const std::vector<std::vector<std::string>> updates = {
        {"/U", "1", "GOOD2.TXT"}, {"/N", "1", "01/01/95"}, {"/NT", "1"}, {"/NS", "1"},
        {"/ND", "1", "5"},
    };
    for (const std::vector<std::string>& args : updates) {
        BbsTree tree = freshBbs();
        ASSERT_EQ(::mkfifo(tree.listingFile("LIST.1").c_str(), 0644), 0);
        const auto before = snapshotTree(dir.path());
        run(args, 90);
        EXPECT_EQ(snapshotTree(dir.path()), before);
    }
    // "/A" makes the listing anew; the FIFO is replaced by it without being opened.
    BbsTree tree = freshBbs();
    ASSERT_EQ(::mkfifo(tree.listingFile("LIST.1").c_str(), 0644), 0);
    run({"/A", "1"}, 0);
    EXPECT_EQ(tryReadFile(tree.listingFile("LIST.1")).value_or("<no listing>"),
              numberedColorHeader("Area: Links #1") + good1Entry + good2Entry);
}

TEST_F(HostileFolders, WorkDirectoryNameThatIsNoDirectoryEndsWith97AndTouchesNothing) {
    // A link named VX.$$$ in the data path must never make a run delete the files of the same
    // names in the folder it leads to.
    struct Case {
        std::string label;
        std::function<void(const BbsTree&)> make;
    };
    const Case cases[] = {
        {"a link to a folder outside the BBS",
         [&](const BbsTree& tree) {
             ASSERT_EQ(::symlink(outside().c_str(), (tree.dataDir() + "/VX.$$$").c_str()), 0);
         }},
        {"a link in another letter case",
         [&](const BbsTree& tree) {
             ASSERT_EQ(::symlink(outside().c_str(), (tree.dataDir() + "/vx.$$$").c_str()), 0);
         }},
        {"a link to nothing",
         [&](const BbsTree& tree) {
             ASSERT_EQ(
                 ::symlink((outside() + "/none").c_str(), (tree.dataDir() + "/VX.$$$").c_str()), 0);
         }},
        {"a file", [](const BbsTree& tree) { writeFile(tree.dataDir() + "/VX.$$$", "a file"); }},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"/A", "1"}, {"/U", "1", "GOOD2.TXT"}, {"/N", "1", "01/01/95"}, {"/ND", "1", "5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::vector<std::string>& args : commands) {
            BbsTree tree = freshBbs();
            writeFile(tree.listingFile("LIST.1"), numberedColorHeader("Area: Links #1"));
            c.make(tree);
            const auto before = snapshotTree(dir.path());
            run(args, 97);
            EXPECT_EQ(snapshotTree(dir.path()), before);
        }
        // A run that ends before it makes the work directory removes nothing either.
        BbsTree tree = freshBbs();
        c.make(tree);
        const auto before = snapshotTree(dir.path());
        run({"/A"}, 99);
        EXPECT_EQ(snapshotTree(dir.path()), before);
    }
}

TEST_F(HostileFolders, StagingNameIsNeverFollowed) {
    const std::string oldListing = numberedColorHeader("Area: Links #1") + good1Entry;
    const std::string precious = outside() + "/PRECIOUS.TXT";
    {
        SCOPED_TRACE("a symbolic link at the staging name");
        for (const auto& [args, exitCode] :
             std::vector<std::pair<std::vector<std::string>, int>>{{{"/A", "1"}, 80},
                                                                   {{"/U", "1", "GOOD2.TXT"}, 89},
                                                                   {{"/N", "1", "06/01/95"}, 89}}) {
            BbsTree tree = freshBbs();
            writeFile(tree.listingFile("LIST.1"), oldListing);
            ASSERT_EQ(::symlink(precious.c_str(), tree.listingFile("1.TMP").c_str()), 0);
            auto before = snapshotTree(dir.path());
            run(args, exitCode);
            auto after = snapshotTree(dir.path());
            // An update that cannot sort appends its entries, unsorted, and says so.
            const std::string listing = "bbs/LISTS/LIST.1";
            EXPECT_EQ(after[listing], exitCode == 89 ? oldListing + good2Entry : oldListing);
            after.erase(listing);
            before.erase(listing);
            EXPECT_EQ(after, before);
        }
    }
    {
        SCOPED_TRACE("a hard link at the staging name");
        BbsTree tree = freshBbs();
        ASSERT_EQ(::link(precious.c_str(), tree.listingFile("1.TMP").c_str()), 0);
        run({"/A", "1"}, 0);
        EXPECT_EQ(readFile(precious), "someone else's");
        EXPECT_EQ(readFile(tree.listingFile("LIST.1")), oldListing + good2Entry);
        EXPECT_EQ(listFiles(tree.listingDir()), std::vector<std::string>{"LIST.1"});
    }
}

TEST_F(HostileFolders, ListingThatIsALinkIsUpdatedThroughIt) {
    // The listing is published elsewhere and linked into the listing folder: every command
    // updates the published copy, and the link stays.
    const std::string published = dir.file("published/LIST.1");
    const std::string relativeLink = "../../published/LIST.1";
    const std::string oldListing = numberedColorHeader("Area: Links #1") + good1Entry;
    const std::string newListing = oldListing + good2Entry;
    const std::vector<std::vector<std::string>> commands = {
        {"/A", "1"}, {"/U", "1", "GOOD2.TXT"}, {"/N", "1", "01/01/95"}};
    for (const std::string& text : {published, relativeLink}) {
        for (const std::vector<std::string>& args : commands) {
            SCOPED_TRACE(text + " " + args.front());
            BbsTree tree = freshBbs();
            removeTree(dir.file("published"));
            writeFile(published, oldListing);
            ASSERT_EQ(::symlink(text.c_str(), tree.listingFile("LIST.1").c_str()), 0);
            run(args, 0);
            EXPECT_EQ(linkText(tree.listingFile("LIST.1")), text);
            EXPECT_EQ(readFile(published), newListing);
            EXPECT_EQ(listFiles(dir.file("published")), std::vector<std::string>{"LIST.1"});
            EXPECT_EQ(listFiles(tree.listingDir()), std::vector<std::string>{"LIST.1"});
        }
    }
}

TEST_F(HostileFolders, ListingLinkToNothingIsCreatedByCreateOnly) {
    const std::string published = dir.file("published/LIST.1");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"/U", "1", "GOOD2.TXT"}, {"/N", "1", "01/01/95"}}) {
        BbsTree tree = freshBbs();
        removeTree(dir.file("published"));
        std::filesystem::create_directories(dir.file("published"));
        ASSERT_EQ(::symlink(published.c_str(), tree.listingFile("LIST.1").c_str()), 0);
        const auto before = snapshotTree(dir.path());
        // As for a listing that is not there: create it with "/A" first.
        run(args, 90);
        EXPECT_EQ(snapshotTree(dir.path()), before);
    }
    BbsTree tree = freshBbs();
    ASSERT_EQ(::symlink(published.c_str(), tree.listingFile("LIST.1").c_str()), 0);
    run({"/A", "1"}, 0);
    EXPECT_EQ(linkText(tree.listingFile("LIST.1")), published);
    EXPECT_EQ(readFile(published), numberedColorHeader("Area: Links #1") + good1Entry + good2Entry);
}

TEST_F(HostileFolders, ExternalHeaderThatIsALinkIsReadThroughIt) {
    program = copyProgram(programDir.path(),
                          ConfigBytes::configured().externalHeader(1).headerFileName("HEADER.LNK"));
    BbsTree tree = freshBbs();
    writeFile(dir.file("shared/HEADER.TXT"), "Welcome to the board\r\nFiles of the week\r\n");
    ASSERT_EQ(::symlink(dir.file("shared/HEADER.TXT").c_str(), (root() + "/HEADER.LNK").c_str()),
              0);
    run({"/A", "1"}, 0);
    EXPECT_EQ(readFile(tree.listingFile("LIST.1")),
              "Welcome to the board\r\nFiles of the week\r\n" + good1Entry + good2Entry);
    EXPECT_EQ(linkText(root() + "/HEADER.LNK"), dir.file("shared/HEADER.TXT"));
}

} // namespace
} // namespace vexlin
