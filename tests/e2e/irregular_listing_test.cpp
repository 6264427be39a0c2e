// The built program's updates over the irregular data that real BBSes gather: records without a
// name, names listed twice or stored short, listings touched by a Linux editor, headers that
// name files, listings of millions of short lines, and a reorder that cannot start. Each update
// must leave the listing that the create command would write, with every entry's own text, and
// repeated runs must leave it as it is.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/background_run.h"
#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/program_copy.h"
#include "support/run_checks.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

const std::string indent31(31, ' ');
const std::string indent33(33, ' ');

/// The entry of a record with 0 file points, as the entry writer lays it out with the settings
/// of ConfigBytes::configured(); padding is the blanks between the name and the points' switch.
std::string entryOf(const std::string& storedName, const std::string& date,
                    const std::string& description, const std::string& uploader = "SYSOP",
                    const std::string& padding = "      ") {
    return "|04" + storedName + padding + "|050  |06" + date + "  |07" + description + "\r\n" +
           indent33 + "|08U\\L by " + uploader + " on " + date + "\r\n";
}

const std::string entryA = entryOf("AAA     .TXT", "01/01/95", "First");
const std::string entryB = entryOf("BBB     .TXT", "02/02/95", "Second");
const std::string entryC = entryOf("CCC     .TXT", "03/03/95", "Third");

/// The text with every CR LF turned into an LF, as a Linux editor or dos2unix leaves it.
std::string withLineFeeds(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            result += text[i];
        }
    }
    return result;
}

/// An external header that names files of the area: a line that begins like the entry of AAA,
/// and a whole entry line of CCC with a description line, above a rule.
const std::string shapedHeader = "|09Files of the week\r\n"
                                 "|04AAA     .TXT is back by popular demand\r\n"
                                 "|04CCC     .TXT      |050  |0603/03/95  |07Featured file\r\n" +
                                 indent31 + "|07Read all about it\r\n|03" +
                                 std::string(20, '\xC4') + "\r\n\r\n";

/// A BBS whose area 1 ("Uploads") is filled by each case, and program copies with the internal
/// and with an external header (HEADER.TXT in the BBS root, where the program runs).
class IrregularListing : public testing::Test {
protected:
    IrregularListing()
        : internalProgram(copyProgram(internalDir.path(), ConfigBytes::configured())),
          externalProgram(copyProgram(
              externalDir.path(),
              ConfigBytes::configured().externalHeader(1).headerFileName("HEADER.TXT"))) {}

    /// Runs the program with args in the BBS root; checks that no signal or sanitizer ended it.
    BackgroundResult run(const std::string& program, const std::vector<std::string>& args) {
        BackgroundRun started(program, args, tree.root());
        BackgroundResult result = started.wait(std::chrono::seconds(120));
        EXPECT_EQ(result.signal, 0);
        EXPECT_FALSE(hasSanitizerReport(result.output)) << result.output;
        return result;
    }

    std::string listingPath() const { return tree.listingFile("LIST.1"); }

    TempDir internalDir;
    TempDir externalDir;
    TempDir dir;
    BbsTree tree{dir.file("bbs")};
    int area = tree.addArea("Uploads", "UPLOADS");
    const std::string header = numberedColorHeader("Area: Uploads #1");
    std::string internalProgram;
    std::string externalProgram;
};

TEST_F(IrregularListing, UpdatesLeaveWhatTheCreateCommandWritesAndRepeatedRunsKeepIt) {
    struct Case {
        std::string label;
        /// The area's .DIR records.
        std::vector<EntryBytes> records;
        bool externalHeader;
        std::string oldListing;
        std::vector<std::string> args;
        std::string expected;
    };
    const auto record = [](const std::string& storedName, const std::string& date,
                           const std::string& description, const std::string& uploader = "SYSOP") {
        return EntryBytes()
            .storedName(storedName)
            .date(date)
            .description(description)
            .uploader(uploader);
    };
    const EntryBytes recordA = record("AAA     .TXT", "01/01/95", "First");
    const EntryBytes recordB = record("BBB     .TXT", "02/02/95", "Second");
    const EntryBytes recordC = record("CCC     .TXT", "03/03/95", "Third");
    const std::string firstDup = entryOf("DUP     .TXT", "01/01/95", "First DUP", "ALICE");
    const std::string secondDup = entryOf("DUP     .TXT", "03/03/95", "Second DUP", "BOB");
    const std::string shortEntry = entryOf("AB.TXT", "01/01/95", "Stored short");
    const Case cases[] = {
        {"records whose stored name is blanks or begins with a blank",
         {recordA, record("            ", "02/02/95", "Twelve blanks"),
          record(" BLANK  .TXT", "02/02/95", "Blank first"), recordB},
         false,
         header + entryA,
         {"/N", "1", "02/01/95"},
         header + entryA + entryB},
        {"a listing with LF line ends",
         {recordA, recordB, recordC},
         false,
         withLineFeeds(header + entryA + entryC),
         {"/U", "1", "BBB.TXT"},
         header + entryA + entryB + entryC},
        {"two records of one name",
         {record("DUP     .TXT", "01/01/95", "First DUP", "ALICE"), recordB,
          record("DUP     .TXT", "03/03/95", "Second DUP", "BOB")},
         false,
         header + firstDup + secondDup,
         {"/U", "1", "BBB.TXT"},
         header + firstDup + entryB + secondDup},
        {"an update of a name with two records",
         {record("DUP     .TXT", "01/01/95", "First DUP", "ALICE"), recordB,
          record("DUP     .TXT", "03/03/95", "Second DUP", "BOB")},
         false,
         header + firstDup + entryB + secondDup,
         {"/N", "1", "01/01/95"},
         header + firstDup + entryB + secondDup},
        {"a stored name shorter than 12 characters",
         {record("AB.TXT", "01/01/95", "Stored short"), recordB},
         false,
         header + shortEntry,
         {"/U", "1", "BBB.TXT"},
         header + shortEntry + entryB},
        {"an external header that names files of the area",
         {recordA, recordB, recordC},
         true,
         shapedHeader + entryA + entryC,
         {"/U", "1", "BBB.TXT"},
         shapedHeader + entryA + entryB + entryC},
        {"an external header taken up since the listing was made",
         {recordA, recordB, recordC},
         true,
         header + entryA + entryC,
         {"/N", "1", "02/01/95"},
         shapedHeader + entryA + entryB + entryC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir caseDir;
        tree = BbsTree(caseDir.file("bbs"));
        area = tree.addArea("Uploads", "UPLOADS");
        for (const EntryBytes& entry : c.records) {
            tree.addEntry(area, entry);
        }
        ASSERT_TRUE(tree.write());
        writeFile(tree.root() + "/HEADER.TXT", shapedHeader);
        writeFile(listingPath(), c.oldListing);
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(testing::Message() << "run " << round);
            const BackgroundResult result =
                run(c.externalHeader ? externalProgram : internalProgram, c.args);
            EXPECT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
            EXPECT_EQ(readFile(listingPath()), c.expected);
            EXPECT_EQ(listFiles(tree.listingDir()), std::vector<std::string>{"LIST.1"});
        }
    }
}

TEST_F(IrregularListing, ReorderThatCannotStartAppendsEachEntryOnce) {
    for (const EntryBytes& entry :
         {EntryBytes().storedName("AAA     .TXT").date("01/01/95").description("First"),
          EntryBytes().storedName("BBB     .TXT").date("02/02/95").description("Second"),
          EntryBytes().storedName("CCC     .TXT").date("03/03/95").description("Third")}) {
        tree.addEntry(area, EntryBytes(entry).uploader("SYSOP"));
    }
    ASSERT_TRUE(tree.write());
    const std::string oldListing = header + entryA;
    writeFile(listingPath(), oldListing);
    std::filesystem::create_directory(tree.listingFile("1.TMP"));
    struct Step {
        std::vector<std::string> args;
        std::string expected;
    };
    const Step steps[] = {
        {{"/N", "1", "02/01/95"}, oldListing + entryB + entryC},
        {{"/N", "1", "02/01/95"}, oldListing + entryB + entryC},
        {{"/U", "1", "CCC.TXT"}, oldListing + entryB + entryC},
        {{"/N", "1", "01/01/95"}, oldListing + entryB + entryC},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::PrintToString(step.args));
        const BackgroundResult result = run(internalProgram, step.args);
        EXPECT_EQ(result.exitCode, 89);
        EXPECT_NE(withoutControlSequences(result.output)
                      .find("Cannot Create Temporary File - Output Listing NOT sorted!"),
                  std::string::npos)
            << withoutControlSequences(result.output);
        EXPECT_EQ(readFile(listingPath()), step.expected);
    }
    // Once the reorder can run, the entries go to their places.
    std::filesystem::remove(tree.listingFile("1.TMP"));
    EXPECT_EQ(run(internalProgram, {"/U", "1", "BBB.TXT"}).exitCode, 0);
    EXPECT_EQ(readFile(listingPath()), header + entryA + entryB + entryC);
}

TEST_F(IrregularListing, ListingOfMillionsOfEmptyLinesIsRewrittenInBoundedMemory) {
    // 20 MB of bare CR bytes behind the last entry: 20 million empty lines, which belong to
    // that entry and are written with CR LF.
    constexpr std::size_t emptyLines = 20'000'000;
    for (const char* name : {"AAA.TXT", "BBB.TXT", "CCC.TXT"}) {
        tree.addEntry(area, EntryBytes().name(name));
    }
    ASSERT_TRUE(tree.write());
    const std::string entry =
        "|04CCC     .TXT      |050  |06  |07\r\n" + indent33 + "|08U\\L by  on \r\n";
    const std::string oldListing = header + entry + std::string(emptyLines, '\r');
    writeFile(listingPath(), oldListing);

    const BackgroundResult result = run(internalProgram, {"/U", "1", "BBB.TXT"});

    EXPECT_EQ(result.exitCode, 0) << withoutControlSequences(result.output);
    const long boundKilobytes = 20 * 1024 + 2 * static_cast<long>(oldListing.size() / 1024);
    EXPECT_LT(result.peakResidentKilobytes, boundKilobytes);
    const std::string entries = header + "|04BBB     .TXT      |050  |06  |07\r\n" + indent33 +
                                "|08U\\L by  on \r\n" + entry;
    const std::string written = readFile(listingPath());
    ASSERT_EQ(written.size(), entries.size() + 2 * emptyLines);
    EXPECT_EQ(written.substr(0, entries.size()), entries);
    // Behind the entries nothing but the empty lines, each ended with CR LF.
    std::string lineEnds;
    for (int i = 0; i < 4096; ++i) {
        lineEnds += "\r\n";
    }
    const std::string_view emptyLinesWritten = std::string_view(written).substr(entries.size());
    std::size_t differing = std::string_view::npos;
    for (std::size_t at = 0; at < emptyLinesWritten.size() && differing == std::string_view::npos;
         at += lineEnds.size()) {
        const std::string_view piece = emptyLinesWritten.substr(at, lineEnds.size());
        if (piece != std::string_view(lineEnds).substr(0, piece.size())) {
            differing = at;
        }
    }
    EXPECT_EQ(differing, std::string_view::npos)
        << "the empty lines differ near byte " << differing;
}

} // namespace
} // namespace vexlin
