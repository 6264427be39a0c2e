// "/A AREA#" run as the built program on generated BBS folders: the listing's bytes, what the
// run leaves behind, and the old listing after each way the run can fail.
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/archive_builders.h"
#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/run_checks.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace vexlin {
namespace {

using namespace test_archives;

const std::string indent31(31, ' ');
const std::string indent33(33, ' ');

/// The internal header with ConfigBytes::configured() colours.
std::string internalHeader(const std::string& areaText) {
    return numberedColorHeader("Area: " + areaText);
}

/// A BBS whose area 1, "Utilities", holds five records, and a configured program copy.
class CreateListing : public testing::Test {
protected:
    CreateListing() : tree(dir.file("bbs")) {
        tree.addArea("Utilities", "UTILS");
        const std::int32_t more =
            tree.addExtended(ExtendedBytes().lines({"More about it", "And more"}));
        tree.addEntry(1, EntryBytes()
                             .name("FOO.TXT")
                             .points(25)
                             .date("01/02/95")
                             .description("A text file")
                             .uploader("John Doe")
                             .extended(more));
        tree.addEntry(
            1,
            EntryBytes().storedName(" OLD    .TXT").points(1).date("01/01/90").description("gone"));
        tree.addEntry(1, EntryBytes()
                             .name("GAME.ZIP")
                             .points(0)
                             .flags(0x04)
                             .date("06/15/24")
                             .description("stored game text")
                             .uploader("Jane"));
        tree.addAreaFile(1, "GAME.ZIP",
                         zipArchive({member("README.TXT", "readme"),
                                     member("FILE_ID.DIZ", "Great game\r\n\r\nFor DOS\r\n")}));
        tree.addEntry(1, EntryBytes()
                             .name("DOC.ARJ")
                             .points(10)
                             .flags(0x02)
                             .date("12/31/99")
                             .description("Offline docs"));
        tree.addEntry(1, EntryBytes()
                             .name("BIG.DAT")
                             .points(12345)
                             .date("03/04/05")
                             .description(std::string(50, 'x'))
                             .uploader("Sysop"));
        program = copyProgram(dir.path(), ConfigBytes::configured());
    }

    ProgramResult run(std::vector<std::string> args) {
        return runProgram(program, std::move(args), tree.root());
    }

    /// The expected entries of the five records (the second gets none).
    static std::string expectedEntries() {
        return "|04FOO     .TXT     |0525  |0601/02/95  |07A text file\r\n" + indent31 +
               "|07More about it\r\n" + indent31 + "|07And more\r\n" + indent33 +
               "|08U\\L by John Doe on 01/02/95\r\n" +
               "|04GAME    .ZIP |05Resume! |0606/15/24  |07Great game\r\n" + indent31 +
               "|07For DOS\r\n" + indent33 + "|08U\\L by Jane on 06/15/24\r\n" +
               "|04DOC     .ARJ |05OffLine |0612/31/99  |07Offline docs\r\n" + indent33 +
               "|08U\\L by  on 12/31/99\r\n" + "|04BIG     .DAT|0512345  |0603/04/05  |07" +
               std::string(46, 'x') + "\r\n" + indent33 + "|08U\\L by Sysop on 03/04/05\r\n";
    }

    /// Nothing but the listings (and files the test put there) is left behind.
    void expectNothingLeft() {
        EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
        for (const std::string& name : listFiles(tree.listingDir())) {
            EXPECT_EQ(name.find(".TMP"), std::string::npos) << name;
        }
    }

    TempDir dir;
    BbsTree tree;
    std::string program;
};

TEST_F(CreateListing, WholeListingBytes) {
    ASSERT_TRUE(tree.write());
    const auto before = tree.snapshot();
    const ProgramResult result = run({"/A", "1"});
    ASSERT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
    EXPECT_EQ(readFile(tree.listingFile("LIST.1")),
              internalHeader("Utilities #1") + expectedEntries());
    expectNothingLeft();
    // The BBS's own files are only read.
    auto after = tree.snapshot();
    after.erase("LISTS/LIST.1");
    EXPECT_EQ(after, before);
}

TEST_F(CreateListing, AreaTextNamesTheFileAsTypedAndTheHeaderShowsTheNumber) {
    ASSERT_TRUE(tree.write());
    for (const std::string area : {"01", "+1", "$1"}) {
        SCOPED_TRACE(area);
        const ProgramResult result = run({"/a", area});
        ASSERT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
        EXPECT_EQ(readFile(tree.listingFile("LIST." + area)),
                  internalHeader("Utilities #1") + expectedEntries());
    }
    EXPECT_FALSE(std::filesystem::exists(tree.listingFile("LIST.1")));
    expectNothingLeft();
}

TEST_F(CreateListing, EmptyDirFileGivesTheHeaderAlone) {
    tree.addArea("Empty Area", "EMPTY");
    ASSERT_TRUE(tree.write());
    ASSERT_EQ(run({"/A", "2"}).exitCode, 0);
    EXPECT_EQ(readFile(tree.listingFile("LIST.2")), internalHeader("Empty Area #2"));
}

TEST_F(CreateListing, SecondRunReplacesTheFirst) {
    ASSERT_TRUE(tree.write());
    ASSERT_EQ(run({"/A", "1"}).exitCode, 0);
    // Fewer entries the second time: nothing of the first listing may remain behind them.
    writeFile(tree.dirFile(1),
              EntryBytes().name("ONLY.TXT").points(2).date("05/05/05").description("one").bytes());
    ASSERT_EQ(run({"/A", "1"}).exitCode, 0);
    EXPECT_EQ(readFile(tree.listingFile("LIST.1")),
              internalHeader("Utilities #1") +
                  "|04ONLY    .TXT      |052  |0605/05/05  |07one\r\n" + indent33 +
                  "|08U\\L by  on 05/05/05\r\n");
    expectNothingLeft();
}

TEST_F(CreateListing, ExternalHeaderNamedRelativeToTheStartDirectory) {
    writeConfigBlock(program, ConfigBytes::configured()
                                  .includeUploader(0)
                                  .externalHeader(1)
                                  .headerFileName("HEADER.TXT")
                                  .bytes());
    ASSERT_TRUE(tree.write());
    writeFile(tree.root() + "/header.txt", "|15Welcome\r\n|07to the files\r\n\x1Anot copied\r\n");
    ASSERT_EQ(run({"/A", "1"}).exitCode, 0);
    EXPECT_EQ(readFile(tree.listingFile("LIST.1")),
              "|15Welcome\r\n|07to the files\r\n"
              "|04FOO     .TXT     |0525  |0601/02/95  |07A text file\r\n" +
                  indent31 + "|07More about it\r\n" + indent31 + "|07And more\r\n" +
                  "|04GAME    .ZIP |05Resume! |0606/15/24  |07Great game\r\n" + indent31 +
                  "|07For DOS\r\n" + "|04DOC     .ARJ |05OffLine |0612/31/99  |07Offline docs\r\n" +
                  "|04BIG     .DAT|0512345  |0603/04/05  |07" + std::string(46, 'x') + "\r\n");
}

TEST_F(CreateListing, OldListingStaysByteForByteOnEveryError) {
    struct Case {
        std::string label;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"EXTENDED.DAT missing", {"/A", "1"}, 92, "Cannot Find EXTENDED.DAT"},
        {"FBASES.DAT missing", {"/A", "1"}, 96, "Cannot Find FBASES.DAT"},
        {"no such area", {"/A", "7"}, 91, "Cannot Find the specified Area!"},
        {"not a number", {"/A", "x"}, 91, "Cannot Find the specified Area!"},
        {".DIR file missing", {"/A", "1"}, 94, "Cannot Find UTILS.DIR"},
        {"foreign file in the work directory", {"/A", "1"}, 97, "Cannot Create Work Directory"},
        {"not configured", {"/A", "1"}, 93, "You must configure Vexlin"},
        {"too many words", {"/A", "1", "2"}, 99, "Syntax Error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(tree.root());
        ASSERT_TRUE(tree.write());
        const std::string listing = tree.listingFile("LIST." + c.args[1]);
        writeFile(listing, "OLD LISTING\r\n\x1A\xC4");
        if (c.exitCode == 92) {
            std::filesystem::remove(tree.dataDir() + "/EXTENDED.DAT");
        } else if (c.exitCode == 96) {
            std::filesystem::remove(tree.dataDir() + "/FBASES.DAT");
        } else if (c.exitCode == 94) {
            std::filesystem::remove(tree.dirFile(1));
        } else if (c.exitCode == 97) {
            writeFile(tree.dataDir() + "/VX.$$$/FOREIGN.TXT", "not ours");
        } else if (c.exitCode == 93) {
            writeConfigBlock(program, ConfigBytes().bytes());
        }
        const ProgramResult result = run(c.args);
        writeConfigBlock(program, ConfigBytes::configured().bytes());
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(withoutControlSequences(result.output).find(c.message), std::string::npos)
            << withoutControlSequences(result.output);
        EXPECT_EQ(readFile(listing), "OLD LISTING\r\n\x1A\xC4");
        if (c.exitCode == 97) {
            // The foreign file is left alone, and so is the directory holding it.
            EXPECT_EQ(listFiles(tree.dataDir() + "/VX.$$$"),
                      std::vector<std::string>{"FOREIGN.TXT"});
            std::filesystem::remove_all(tree.dataDir() + "/VX.$$$");
        }
        expectNothingLeft();
    }
}

TEST_F(CreateListing, AreaTextWithPathCharactersNamesNoFile) {
    ASSERT_TRUE(tree.write());
    // Files a listing or its temporary file would land on if the area text were a path.
    writeFile(tree.root() + "/x.TMP", "precious");
    writeFile(dir.file("x.TMP"), "precious too");
    const std::vector<std::string> before = listFiles(tree.root());
    for (const std::string area : {"../x", "..\\..\\x", "/tmp/x"}) {
        SCOPED_TRACE(area);
        EXPECT_EQ(run({"/A", area}).exitCode, 91);
        EXPECT_EQ(listFiles(tree.root()), before);
    }
    EXPECT_EQ(readFile(tree.root() + "/x.TMP"), "precious");
    EXPECT_EQ(readFile(dir.file("x.TMP")), "precious too");
}

TEST_F(CreateListing, LeftOverWorkFilesInEveryLetterCaseAreCleanedUp) {
    ASSERT_TRUE(tree.write());
    writeFile(tree.dataDir() + "/VX.$$$/FILE_ID.DIZ", "left over");
    writeFile(tree.dataDir() + "/VX.$$$/file_id.diz", "left over too");
    // A run killed while ARJ read an archive leaves the link to it.
    std::filesystem::create_symlink(tree.root() + "/nowhere.arj",
                                    tree.dataDir() + "/VX.$$$/ARCHIVE.ARJ");
    EXPECT_EQ(run({"/A", "1"}).exitCode, 0);
    EXPECT_EQ(readFile(tree.listingFile("LIST.1")),
              internalHeader("Utilities #1") + expectedEntries());
    expectNothingLeft();
}

TEST_F(CreateListing, ListingThatCannotBeCreatedEndsTheRunWithItsReason) {
    ASSERT_TRUE(tree.write());
    std::filesystem::remove_all(tree.listingDir());
    const ProgramResult result = run({"/A", "1"});
    EXPECT_EQ(result.exitCode, 80);
    EXPECT_NE(withoutControlSequences(result.output)
                  .find("Write Error - Cannot Write " + tree.listingDir() +
                        "/LIST.1: No such file or directory - Program Aborted"),
              std::string::npos)
        << withoutControlSequences(result.output);
    EXPECT_FALSE(std::filesystem::exists(tree.listingDir()));
    EXPECT_FALSE(std::filesystem::exists(tree.dataDir() + "/VX.$$$"));
}

TEST_F(CreateListing, DosStylePathsAndArchivesFoundWithoutRegardToCase) {
    BbsTree dosTree(dir.file("dos"), BbsPathStyle::DosRelative);
    dosTree.addArea("Dos Area", "FILES");
    dosTree.addEntry(
        1, EntryBytes().name("GAME.ZIP").points(5).date("01/02/95").description("stored"));
    dosTree.addAreaFile(1, "game.zip", zipArchive({member("file_id.diz", "From the archive\r\n")}));
    ASSERT_TRUE(dosTree.write());
    const ProgramResult result = runProgram(program, {"/A", "1"}, dosTree.root());
    ASSERT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
    EXPECT_EQ(readFile(dosTree.listingFile("LIST.1")),
              internalHeader("Dos Area #1") +
                  "|04GAME    .ZIP      |055  |0601/02/95  |07From the archive\r\n" + indent33 +
                  "|08U\\L by  on 01/02/95\r\n");
    EXPECT_FALSE(std::filesystem::exists(dosTree.dataDir() + "/VX.$$$"));
}

TEST_F(CreateListing, InterruptedRunKeepsTheOldListingAndLeavesNothing) {
    // A stand-in "arj" that reports its start and then waits, so the run can be interrupted
    // while the listing is half written and a tool runs in the work directory.
    const std::string tools = dir.file("tools");
    const std::string started = dir.file("arj.started");
    writeFile(tools + "/arj", "#!/bin/sh\n: > '" + started + "'\nexec sleep 30\n");
    ::chmod((tools + "/arj").c_str(), 0755);
    tree.addEntry(1, EntryBytes().name("SLOW.ARJ").date("01/02/95").description("slow"));
    // Its FILE_ID.DIZ names a method that only arj is asked to decode.
    tree.addAreaFile(1, "SLOW.ARJ", arjArchive({arjForTool(member("FILE_ID.DIZ", "x\r\n"))}));
    ASSERT_TRUE(tree.write());
    writeFile(tree.listingFile("LIST.1"), "OLD LISTING\r\n");
    const char* path = std::getenv("PATH");
    TerminalRun run(program, {"/A", "1"}, tree.root(),
                    {{"PATH", tools + ":" + (path != nullptr ? path : "/usr/bin:/bin")}});
    ASSERT_TRUE(run.started());
    for (int wait = 0; wait < 500 && !std::filesystem::exists(started); ++wait) {
        run.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(std::filesystem::exists(started)) << run.screenText();
    run.sendSignal(SIGTERM);
    EXPECT_EQ(run.waitForExit(), 128 + SIGTERM);
    EXPECT_EQ(readFile(tree.listingFile("LIST.1")), "OLD LISTING\r\n");
    expectNothingLeft();
}

TEST(ListingViewer, ColourSwitchesBecomeTerminalColoursAndCodePage437BecomesUtf8) {
    const TempDir dir;
    const std::string viewer =
        (std::filesystem::path(VEXLIN_BINARY).parent_path() / "vexlin-view").string();
    writeFile(dir.file("LIST.1"), "|01blue|02green|03cyan|04red|05magenta|06brown|07grey\r\n"
                                  "|08|09|10|11|12|13|14|15end\r\n"
                                  "|00|16|5x|1A \xC4\xC9\xB3\r\nLF\nonly\r\n"
                                  "\x1b]0;title\x07\x1b[2J\r|07");
    const ProgramResult result =
        runProgram(viewer, {"--color=always", dir.file("LIST.1")}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "\x1b[37m\x1b[34mblue\x1b[32mgreen\x1b[36mcyan\x1b[31mred"
                             "\x1b[35mmagenta\x1b[33mbrown\x1b[37mgrey\n"
                             "\x1b[90m\x1b[94m\x1b[92m\x1b[96m\x1b[91m\x1b[95m\x1b[93m"
                             "\x1b[97mend\n"
                             "|00|16|5x|1A \u2500\u2554\u2502\nLF\nonly\n"
                             // Control bytes of a description never reach the terminal.
                             "\u2190]0;title\u2022\u2190[2J\u266a\x1b[37m\x1b[0m");
    EXPECT_NE(runProgram(viewer, {dir.file("MISSING")}, dir.path()).exitCode, 0);
}

} // namespace
} // namespace vexlin
