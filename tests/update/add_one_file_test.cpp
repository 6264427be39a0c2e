#include "update/add_one_file.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/fakes.h"
#include "support/memory_file_system.h"
#include "support/run_to_end.h"

namespace vexlin {
namespace {

const std::string header = numberedColorHeader("Area: Uploads #1");

// Entries as the entry writer lays them out, uploader lines off.
const std::string entryA = "|04AAA     .TXT      |050  |0601/01/90  |07First\r\n";
const std::string entryB = "|04BBB     .TXT     |0512  |0601/02/90  |07Second\r\n"
                           "                               |07more of the second\r\n";
const std::string entryC = "|04CCC     .TXT      |057  |0601/03/90  |07Third\r\n";
const std::string olderA = "|04AAA     .TXT      |050  |0601/01/90  |07As listed long ago\r\n";

ConfigBlock configuredBlock() {
    return numberedColorBlock("LIST", 0);
}

/// 2000-01-01 12:00 UTC.
constexpr std::int64_t oldStamp = 946728000;

/// A BBS whose area 1 ("Uploads") holds AAA, BBB (with an extended line) and CCC, in this order.
class AddOneFile : public testing::Test {
protected:
    AddOneFile() {
        area = tree.addArea("Uploads", "UPLOADS");
        const std::int32_t extended =
            tree.addExtended(ExtendedBytes().lines({"more of the second", ""}));
        tree.addEntry(area, EntryBytes().name("AAA.TXT").date("01/01/90").description("First"));
        tree.addEntry(area, EntryBytes()
                                .name("BBB.TXT")
                                .date("01/02/90")
                                .description("Second")
                                .points(12)
                                .extended(extended));
    }

    void addC() {
        tree.addEntry(area,
                      EntryBytes().name("CCC.TXT").date("01/03/90").description("Third").points(7));
    }

    std::string listingPath() const { return tree.listingFile("LIST.1"); }

    /// Writes the BBS and the listing and makes a "/U" context for the typed name.
    RunContext& prepare(std::string_view listing, std::string typedName,
                        std::string areaText = "1") {
        EXPECT_TRUE(tree.write(files));
        files.writeFile(listingPath(), listing);
        // Each run starts on a blank screen, as the program's title leaves it.
        console.clearScreen();
        context = std::make_unique<RunContext>(platform, config);
        context->arguments = {"/U", std::move(areaText), std::move(typedName)};
        context->system = tree.system().record();
        return *context;
    }

    void expectNothingLeftBehind() {
        EXPECT_EQ(files.listFiles(tree.listingDir()), std::vector<std::string>{"LIST.1"});
        EXPECT_FALSE(files.exists(tree.dataDir() + "/VX.$$$"));
    }

    MemoryFileSystem files;
    BbsTree tree{"/bbs"};
    int area = 0;
    ConfigBlock config = configuredBlock();
    FakePlatform fake{files};
    FakeConsole& console = fake.console;
    Platform& platform = fake.platform();
    std::unique_ptr<RunContext> context;
};

TEST_F(AddOneFile, FoundInTheMiddleMovesToItsPlace) {
    addC();
    RunContext& run = prepare(header + entryA + entryC, "bbb.txt");
    addOneFile(run);
    EXPECT_EQ(files.contents(listingPath()), header + entryA + entryB + entryC);
    EXPECT_EQ(console.rowText(4), "Action            : Sort File Listing.....");
    EXPECT_EQ(console.rowText(5), "Output File       : LIST.1");
    EXPECT_EQ(console.rowText(7), ""); // no progress line for "/U"
    expectNothingLeftBehind();
}

TEST_F(AddOneFile, FoundOnTheLastRecord) {
    addC();
    RunContext& run = prepare(header + entryA + entryB, "CCC.TXT");
    addOneFile(run);
    EXPECT_EQ(files.contents(listingPath()), header + entryA + entryB + entryC);
    expectNothingLeftBehind();
}

TEST_F(AddOneFile, ReadsTheDirFileOnceForTheSearchAndTheReorder) {
    // The reorder takes the names of the records the search read and reads the rest from where
    // the search stopped.
    struct Case {
        const char* typed;
        std::string listing;
    };
    addC();
    const Case cases[] = {
        {"AAA.TXT", header + entryB + entryC},
        {"bbb.txt", header + entryA + entryC},
        {"CCC.TXT", header + entryA + entryB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        MemoryFileSystem caseFiles;
        FakePlatform caseFake{caseFiles};
        ASSERT_TRUE(tree.write(caseFiles));
        caseFiles.writeFile(listingPath(), c.listing);
        RunContext run(caseFake.platform(), config);
        run.arguments = {"/U", "1", c.typed};
        run.system = tree.system().record();

        addOneFile(run);

        EXPECT_EQ(caseFiles.contents(listingPath()), header + entryA + entryB + entryC);
        EXPECT_EQ(caseFiles.recordFileOpenings(tree.dirFile(area)), 1);
    }
}

TEST_F(AddOneFile, AlreadyListedKeepsTheOlderEntry) {
    addC();
    RunContext& run = prepare(header + olderA + entryB + entryC, "aaa.txt");
    addOneFile(run);
    EXPECT_EQ(files.contents(listingPath()), header + olderA + entryB + entryC);
}

TEST_F(AddOneFile, TheFirstOfTwoRecordsWithTheNameIsUsed) {
    tree.addEntry(area, EntryBytes().name("AAA.TXT").date("09/09/99").description("Second AAA"));
    RunContext& run = prepare(header + entryB, "AAA.TXT");
    addOneFile(run);
    // The .DIR file lists AAA twice, so its one entry stands at both places.
    EXPECT_EQ(files.contents(listingPath()), header + entryA + entryB + entryA);
}

TEST_F(AddOneFile, NotFoundEndsWithExitCode1AndLeavesTheListingAlone) {
    struct Case {
        std::string typed;
        std::string shown;
    };
    const Case cases[] = {
        {"ddd.txt", "DDD.TXT"},
        {"aaa", "AAA"},
        {"aaa.tx", "AAA.TX"},
        {"aaaaaaaaa.txt", "AAAAAAAAA.TXT"},
    };
    addC();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        RunContext& run = prepare(header + entryA, c.typed);
        files.setModified(listingPath(), oldStamp);
        EXPECT_EQ(runToEnd(run, [&] { addOneFile(run); }), 1);
        EXPECT_EQ(console.rowText(8), "File " + c.shown + " Not Found!");
        EXPECT_EQ(console.cursorRow(), 11);
        EXPECT_EQ(files.contents(listingPath()), header + entryA);
        EXPECT_EQ(files.modifiedSeconds(listingPath()), oldStamp);
        expectNothingLeftBehind();
    }
}

TEST_F(AddOneFile, AnEmptyDirFileFindsNothing) {
    tree.addArea("Empty", "EMPTY");
    RunContext& run = prepare(header, "aaa.txt", "2");
    files.writeFile(tree.listingFile("LIST.2"), header);
    EXPECT_EQ(runToEnd(run, [&] { addOneFile(run); }), 1);
    EXPECT_EQ(console.rowText(8), "File AAA.TXT Not Found!");
    EXPECT_EQ(files.contents(tree.listingFile("LIST.2")), header);
}

TEST_F(AddOneFile, EmptyOutputNameFindsNoListingOnceTheFileIsFound) {
    config.setOutputName("");
    RunContext& found = prepare(header + entryA, "BBB.TXT");
    EXPECT_EQ(runToEnd(found, [&] { addOneFile(found); }), 90);
    EXPECT_NE(console.rowText(8).find("Cannot Open .1- "), std::string::npos)
        << console.screenText();
    RunContext& missing = prepare(header + entryA, "ZZZ.TXT");
    EXPECT_EQ(runToEnd(missing, [&] { addOneFile(missing); }), 1);
    EXPECT_EQ(console.rowText(8), "File ZZZ.TXT Not Found!");
    EXPECT_EQ(files.contents(listingPath()), header + entryA);
}

TEST_F(AddOneFile, ArgumentsAndAreaAreChecked) {
    RunContext& twoWords = prepare(header, "x");
    twoWords.arguments = {"/U", "1"};
    EXPECT_EQ(runToEnd(twoWords, [&] { addOneFile(twoWords); }), 99);
    RunContext& notANumber = prepare(header, "aaa.txt", "x");
    EXPECT_EQ(runToEnd(notANumber, [&] { addOneFile(notANumber); }), 91);
    EXPECT_FALSE(files.exists(tree.dataDir() + "/VX.$$$"));
    EXPECT_EQ(files.contents(listingPath()), header);
}

} // namespace
} // namespace vexlin
