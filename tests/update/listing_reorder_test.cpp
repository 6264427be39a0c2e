#include "update/listing_reorder.h"

#include <cerrno>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/fakes.h"
#include "support/memory_file_system.h"
#include "support/run_to_end.h"

namespace vexlin {
namespace {

using Lines = std::vector<std::string>;

constexpr std::string_view testHeader = "|09Test header\r\n";

TEST(ReorderedEntries, LinesPassByTheTextLineRules) {
    // The lines behind one entry line, as they come out of the reorder.
    struct Case {
        std::string_view text;
        Lines expected;
    };
    const std::string longLine = std::string(254, 'a') + "bcd";
    const std::string longText = longLine + "\r\nnext\r\n";
    const std::string longLineFeedText = std::string(300, 'x') + "\nnext";
    const Case cases[] = {
        {"", {}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\rtwo", {"one", "two"}},                 // CR alone ends a line; the last needs no end
        {"one\ntwo\n", {"one", "two"}},               // and so does LF alone
        {"one\n\rtwo\r\n", {"one", "", "two"}},       // LF, then CR: two line ends
        {"one\r\n\r\n", {"one", ""}},                 // an empty line in the middle stays
        {"one\r\n\r\r\ntwo", {"one", "", "", "two"}}, // CR, then CR LF: two empty lines
        // A 0x1A in a listing (a DOS editor's end, a batch's ">>" behind it) is dropped.
        {"one\r\ntw\x1Ao\r\nthree\r\n", {"one", "two", "three"}},
        {"one\r\n\x1A\x1A", {"one"}},
        {"\x1A", {}},
        // Long lines pass whole.
        {longText, {longLine, "next"}},
        {longLineFeedText, {std::string(300, 'x'), "next"}},
    };
    const std::string entryLine = "|04AAA     .TXT      |050  |0601/01/95  |07a";
    const std::string names[] = {"AAA     .TXT"};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        std::string expected = entryLine + "\r\n";
        for (const std::string& line : c.expected) {
            expected += line + "\r\n";
        }
        const std::string old = std::string(testHeader) + entryLine + "\r\n" + std::string(c.text);
        EXPECT_EQ(reorderedEntries(old, testHeader, "", names), expected);
    }
}

/// A listing line for the search below, with the name its entry line holds.
struct MarkedLine {
    std::string_view text;
    bool beginsEntry;
    std::string_view name; // of the entry it begins; empty when none
};

/// The reorder done the slow way on lines whose names are known: every line that begins with
/// "|" begins an entry up to the next one or the end of its text; the n-th record of a name
/// takes the n-th entry of that name, or the first when there are fewer.
std::string searchedByName(const std::vector<const MarkedLine*>& old,
                           const std::vector<const MarkedLine*>& appended, const Lines& dirNames) {
    std::vector<std::pair<std::string, std::string>> entries; // name and text
    for (const auto* text : {&old, &appended}) {
        for (std::size_t i = 0; i < text->size(); ++i) {
            if (!(*text)[i]->beginsEntry) {
                continue;
            }
            std::string lines = std::string((*text)[i]->text) + "\r\n";
            for (std::size_t k = i + 1; k < text->size() && !(*text)[k]->beginsEntry; ++k) {
                lines += std::string((*text)[k]->text) + "\r\n";
            }
            entries.emplace_back((*text)[i]->name, lines);
        }
    }
    std::string result;
    std::map<std::string, std::size_t> recordsSoFar;
    for (const std::string& name : dirNames) {
        const std::size_t earlier = recordsSoFar[name]++;
        std::vector<std::string> ofName;
        for (const auto& entry : entries) {
            if (!name.empty() && entry.first == name) {
                ofName.push_back(entry.second);
            }
        }
        if (!ofName.empty()) {
            result += ofName[earlier < ofName.size() ? earlier : 0];
        }
    }
    return result;
}

TEST(ReorderedEntries, AgreesWithASearchByNameOverRandomListings) {
    const Lines names = {"AAA     .ZIP", "BBB     .TXT", "CC.ARJ", "CC.ARJ ", "DDD     .LZH"};
    const MarkedLine pieces[] = {
        {"|04AAA     .ZIP      |050  |0601/01/95  |07a", true, "AAA     .ZIP"},
        {"|04BBB     .TXT |05UnValid |0601/01/95  |07b", true, "BBB     .TXT"},
        {"|04CC.ARJ      |057  |0601/01/95  |07c", true, "CC.ARJ"},
        {"|04CC.ARJ       |057  |06", true, "CC.ARJ "},
        {"|04DDD     .LZH|0512345  |06", true, "DDD     .LZH"},
        {"|09EEE     .ZIP not in the area", true, ""},
        {"|04EEE     .ZIP      |050  |0601/01/95  |07e", true, ""},
        // Entry lines padded another way hold their name at characters 4 to 15.
        {"|04AAA     .ZIP is new", true, "AAA     .ZIP"},
        {"|04AAA     .ZIP     |050  |0601/01/95  |07a", true, "AAA     .ZIP"},
        {"|04AAA\t   .ZIP\t|050  |0601/01/95  |07a", true, "AAA     .ZIP"},
        {"|04BBB     .TXT\t|05UnValid |0601/01/95  |07b  ", true, "BBB     .TXT"},
        {"                               |07more text", false, ""},
        {"                                 |08U\\L by SYSOP on 01/01/95", false, ""},
        {"   BBB     .TXT", false, ""}, // a name at characters 4-15 of a line without "|"
        {"|04", true, ""},
        {"|04CCC", true, ""},
        {"", false, ""},
        {"            ", false, ""},
        {"|03\xC4\xC4\xC4\xC4", true, ""},
    };
    const std::string_view lineEnds[] = {"\r\n", "\r\n", "\n", "\r"};
    std::mt19937 random(20240615u);
    const auto randomLines = [&](std::size_t most) {
        std::vector<const MarkedLine*> lines;
        const std::size_t count = random() % (most + 1);
        for (std::size_t i = 0; i < count; ++i) {
            lines.push_back(&pieces[random() % std::size(pieces)]);
        }
        return lines;
    };
    const auto joined = [&](const std::vector<const MarkedLine*>& lines) {
        std::string text;
        for (const MarkedLine* line : lines) {
            std::string_view end = lineEnds[random() % 4];
            // A CR, an empty line and its LF would make one CR LF.
            if (line->text.empty() && end == "\n" && !text.empty() && text.back() == '\r') {
                end = "\r\n";
            }
            text += std::string(line->text) + std::string(end);
        }
        return text;
    };
    for (int round = 0; round < 1000; ++round) {
        const std::vector<const MarkedLine*> old = randomLines(14);
        std::vector<const MarkedLine*> appended = randomLines(4);
        // The update's entries begin with an entry line.
        appended.insert(appended.begin(), &pieces[random() % 5]);
        Lines dirNames;
        const std::size_t nameCount = random() % 7;
        for (std::size_t i = 0; i < nameCount; ++i) {
            dirNames.push_back(names[random() % names.size()]);
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::string oldText = std::string(testHeader) + joined(old);
        EXPECT_EQ(reorderedEntries(oldText, testHeader, joined(appended), dirNames),
                  searchedByName(old, appended, dirNames));
    }
}

TEST(ReorderedEntries, AgreesWithASearchByNameOverLongListingsWhoseLineEndsRarelyBreak) {
    // Listings of some kilobytes whose lines end with CR LF, as the entry writer ends them, but
    // for a rare LF or CR alone or a 0x1A: the entries in front of such a line are found by a
    // scan, those from it on line by line, and where the .DIR order is broken by a record
    // swapped, missing or twice, the entries are placed by the index.
    constexpr int fileCount = 40;
    std::vector<std::string> names;
    std::vector<std::string> entryLines;
    for (int number = 0; number < fileCount; ++number) {
        const std::string digits = std::to_string(number);
        names.push_back("F" + std::string(7 - digits.size(), '0') + digits + ".ZIP");
        entryLines.push_back("|04" + names.back() + "     |0512  |0601/01/95  |07File " + digits);
    }
    std::mt19937 random(20250102u);
    std::vector<std::string> continuations;
    for (std::size_t length = 0; length < 130; length += 7) {
        continuations.push_back(std::string(31, ' ') + "|07" + std::string(length, 'c'));
    }
    const auto chance = [&](unsigned percent) { return random() % 1000 < percent * 10; };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Lines dirNames = names;
        if (chance(30)) {
            std::swap(dirNames[random() % fileCount], dirNames[random() % fileCount]);
        }
        if (chance(20)) {
            dirNames.erase(dirNames.begin() + static_cast<std::ptrdiff_t>(random() % fileCount));
        }
        if (chance(20)) {
            dirNames.insert(dirNames.begin() + static_cast<std::ptrdiff_t>(random() % fileCount),
                            names[random() % fileCount]);
        }
        const std::size_t appendedNumber = random() % fileCount;
        std::vector<MarkedLine> lines;
        for (std::size_t number = 0; number < fileCount; ++number) {
            if (number == appendedNumber && chance(70)) {
                continue;
            }
            lines.push_back({entryLines[number], true, names[number]});
            for (std::size_t more = random() % 4; more > 0; --more) {
                lines.push_back({continuations[random() % continuations.size()], false, ""});
            }
        }
        std::vector<const MarkedLine*> old;
        std::string oldText(testHeader);
        if (chance(5)) {
            oldText += '\x1A';
        }
        for (const MarkedLine& line : lines) {
            old.push_back(&line);
            oldText += line.text;
            const bool lastLine = &line == &lines.back();
            if (chance(1)) {
                oldText += "\n";
            } else if (chance(1)) {
                oldText += "\r";
            } else if (!(lastLine && chance(10))) {
                oldText += "\r\n";
            }
            if (oldText.back() == '\n' && chance(1)) {
                oldText += '\x1A';
            }
        }
        const MarkedLine appendedLine{entryLines[appendedNumber], true, names[appendedNumber]};
        const std::vector<const MarkedLine*> appended = {&appendedLine};
        EXPECT_EQ(reorderedEntries(oldText, testHeader, std::string(appendedLine.text) + "\r\n",
                                   dirNames),
                  searchedByName(old, appended, dirNames));
    }
}

// Entries of the fixture area, written out as the entry writer lays them out.
constexpr std::string_view entryA = "|04AAA     .TXT      |050  |0601/01/95  |07First file\r\n";
constexpr std::string_view moreOfA = "                               |07more about the first\r\n";
constexpr std::string_view entryB = "|04BBB     .TXT     |0512  |0602/02/95  |07Second file\r\n";
constexpr std::string_view uploaderOfB =
    "                                 |08U\\L by SYSOP on 02/02/95\r\n";
constexpr std::string_view entryC = "|04CCC     .TXT      |057  |0603/03/95  |07Third file\r\n";
constexpr std::string_view newerA = "|04AAA     .TXT      |050  |0601/01/95  |07Again\r\n";
constexpr std::string_view secondA = "|04AAA     .TXT      |057  |0604/04/95  |07The other AAA\r\n";
constexpr std::string_view uploaderOfA =
    "                                 |08U\\L by SYSOP on 01/01/95\r\n";
// Entries of names shorter than the padded 12 characters, and of a name with a blank behind it.
constexpr std::string_view entryShort = "|04AB.TXT      |050  |0601/01/95  |07Six characters\r\n";
constexpr std::string_view entryShortBlank =
    "|04AB.TXT  |05UnValid |0601/01/95  |07A blank behind\r\n";
constexpr std::string_view entryPadded = "|04AB      .TXT|0512345  |0601/01/95  |07Padded\r\n";
constexpr std::string_view entryOneLetter = "|04X|05-12345  |0601/01/95  |07One letter\r\n";

std::string internalHeader() {
    return numberedColorHeader("Area: Uploads #1");
}

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text += part;
    }
    return text;
}

/// The text with every CR LF turned into an LF, as a Linux editor or dos2unix leaves it.
std::string withLineFeeds(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            result += text[i];
        }
    }
    return result;
}

ConfigBlock configuredBlock() {
    return numberedColorBlock("LIST", 1);
}

/// A BBS with area 1 ("Uploads", UPLOADS.DIR) and its listing LIST.1, and a run context of the
/// "/U" command for area 1 over it.
/// An old header, the header settings of the update and the header they write.
struct HeaderCase {
    const char* what;
    std::string oldHeader;
    std::uint8_t externalFlag;
    std::string headerFile;
    std::string newHeader;
};

class ReorderListing : public testing::Test {
protected:
    /// Reorders an old listing of AAA (with a description line) and CCC under each case's old
    /// header, with BBB appended, after setting the case's header settings: the listing must
    /// come out under the new header with its entries whole in .DIR order.
    void expectHeaderChanges(std::span<const HeaderCase> cases) {
        dirNames({"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"});
        ASSERT_TRUE(tree.write(files));
        for (const HeaderCase& c : cases) {
            SCOPED_TRACE(c.what);
            config.setExternalHeader(c.externalFlag);
            config.setHeaderFileName(c.headerFile);
            RunContext& run = start(joined({c.oldHeader, entryA, moreOfA, entryC}));

            reorderListing(run, entryB);

            EXPECT_EQ(files.contents(listingPath()),
                      joined({c.newHeader, entryA, moreOfA, entryB, entryC}));
        }
    }

    void dirNames(std::initializer_list<std::string_view> names) {
        for (const std::string_view name : names) {
            tree.addEntry(area, EntryBytes().storedName(name));
        }
    }

    std::string listingPath() const { return tree.listingFile("LIST.1"); }
    std::string stagingPath() const { return tree.listingFile("1.TMP"); }
    /// The host path of name in the BBS's root.
    std::string rootFile(std::string_view name) const {
        return tree.root() + "/" + std::string(name);
    }

    /// Writes the BBS and the old listing.
    RunContext& start(std::string_view oldListing) {
        EXPECT_TRUE(tree.write(files));
        files.writeFile(listingPath(), oldListing);
        context = std::make_unique<RunContext>(fake.platform(), config);
        context->arguments = {"/U", "1", "X.TXT"};
        context->system = tree.system().record();
        context->area = tree.area(area).record();
        context->areaNumber = 1;
        return *context;
    }

    MemoryFileSystem files;
    BbsTree tree{"/bbs"};
    int area = tree.addArea("Uploads", "UPLOADS");
    ConfigBlock config = configuredBlock();
    FakePlatform fake{files};
    std::unique_ptr<RunContext> context;
};

TEST_F(ReorderListing, WholeListingsInDirOrder) {
    struct Case {
        const char* what;
        std::initializer_list<std::string_view> names;
        std::string oldListing;
        std::string appended;
        std::string expected;
    };
    const std::string header = internalHeader();
    const std::string longLine = "                               |07" + std::string(300, 'x');
    const Case cases[] = {
        {"an appended entry moves to its place with its continuation lines",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({header, entryA, moreOfA, entryC}),
         joined({entryB, uploaderOfB}),
         joined({header, entryA, moreOfA, entryB, uploaderOfB, entryC})},
        {"an entry for the last record stays last",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({header, entryA, moreOfA, entryB, uploaderOfB}),
         joined({entryC}),
         joined({header, entryA, moreOfA, entryB, uploaderOfB, entryC})},
        {"files no longer in the .DIR file are dropped",
         {"AAA     .TXT", "CCC     .TXT"},
         joined({header, entryA, moreOfA, entryB, uploaderOfB}),
         joined({entryC}),
         joined({header, entryA, moreOfA, entryC})},
        {"of two entries with one name the older stays",
         {"AAA     .TXT", "BBB     .TXT"},
         joined({header, entryA, moreOfA, entryB}),
         joined({newerA}),
         joined({header, entryA, moreOfA, entryB})},
        {"two records with one name and one entry get the entry twice",
         {"AAA     .TXT", "BBB     .TXT", "AAA     .TXT"},
         joined({header, entryA, moreOfA}),
         joined({entryB}),
         joined({header, entryA, moreOfA, entryB, entryA, moreOfA})},
        {"the second record of a name takes the second entry of it",
         {"AAA     .TXT", "BBB     .TXT", "AAA     .TXT"},
         joined({header, entryA, moreOfA, secondA, uploaderOfA}),
         joined({entryB}),
         joined({header, entryA, moreOfA, entryB, secondA, uploaderOfA})},
        {"records beyond the entries of a name take the first",
         {"AAA     .TXT", "AAA     .TXT", "BBB     .TXT", "AAA     .TXT"},
         joined({header, secondA, entryA, moreOfA}),
         joined({entryB}),
         joined({header, secondA, entryA, moreOfA, entryB, secondA})},
        {"two records and an appended entry: the old entries stay",
         {"AAA     .TXT", "AAA     .TXT"},
         joined({header, entryA, secondA}),
         joined({newerA}),
         joined({header, entryA, secondA})},
        {"a record of blanks matches no continuation line",
         {"            ", "AAA     .TXT", "BBB     .TXT"},
         joined({header, entryA, moreOfA, uploaderOfA}),
         joined({entryB}),
         joined({header, entryA, moreOfA, uploaderOfA, entryB})},
        {"records whose name begins with a blank keep no entry",
         {" X      .TXT", "AAA     .TXT", "        .TXT", "BBB     .TXT"},
         joined({header, entryA, "|04 X      .TXT      |050  |0601/01/95  |07Blank first\r\n",
                 "|04        .TXT      |050  |0601/01/95  |07No base name\r\n"}),
         joined({entryB}),
         joined({header, entryA, entryB})},
        {"a name at characters 4-15 of a line without \"|\" is no entry",
         {"AAA     .TXT", "BBB     .TXT"},
         joined({header, entryA, "   BBB     .TXT      |050  |0602/02/95  |07not an entry\r\n"}),
         joined({entryB}),
         joined({header, entryA, "   BBB     .TXT      |050  |0602/02/95  |07not an entry\r\n",
                 entryB})},
        {"names shorter than 12 characters match exactly as they were written",
         {"AB.TXT", "AB.TXT ", "AB      .TXT", "X", "CCC     .TXT"},
         joined({header, entryPadded, entryOneLetter, entryShortBlank, entryShort}),
         joined({entryC}),
         joined({header, entryShort, entryShortBlank, entryPadded, entryOneLetter, entryC})},
        {"a short name does not take the entry of a longer one",
         {"AB.TXT", "CCC     .TXT"},
         joined({header, entryShortBlank, entryPadded}),
         joined({entryC}),
         joined({header, entryC})},
        {"a \"|\" inside a description does not end the entry",
         {"AAA     .TXT", "BBB     .TXT"},
         joined({header, entryA, "                               |07a | b |04BBB     .TXT\r\n"}),
         joined({entryB}),
         joined({header, entryA, "                               |07a | b |04BBB     .TXT\r\n",
                 entryB})},
        {"an empty .DIR file leaves the header alone",
         {},
         joined({header, entryA, moreOfA}),
         joined({entryB}),
         header},
        {"a line of more than 255 characters passes whole",
         {"AAA     .TXT", "BBB     .TXT"},
         joined({header, entryA, longLine, "\r\n"}),
         joined({entryB}),
         joined({header, entryA, longLine, "\r\n", entryB})},
        {"a 0x1A that a DOS editor left at the end, or a batch's append in the middle, is dropped",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({header, entryA, "\x1A", moreOfA, entryC, "\x1A\x1A"}),
         joined({entryB}),
         joined({header, entryA, moreOfA, entryB, entryC})},
        {"a last line without its line end is still an entry of its own",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({header, entryA, entryC.substr(0, entryC.size() - 2)}),
         joined({entryB}),
         joined({header, entryA, entryB, entryC})},
        {"a lone CR or LF ends a line, and CR LF is written for it",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({header, entryA.substr(0, entryA.size() - 2), "\r",
                 "                               |07one\ntwo\r\n", entryC}),
         joined({entryB}),
         joined(
             {header, entryA, "                               |07one\r\ntwo\r\n", entryB, entryC})},
        {"a listing with LF line ends keeps every entry",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         withLineFeeds(joined({header, entryA, moreOfA, entryC})),
         joined({entryB}),
         joined({header, entryA, moreOfA, entryB, entryC})},
        {"old header lines and entries of other names are never copied",
         {"BBB     .TXT"},
         joined({"|09Welcome\r\n", header, entryA, moreOfA}),
         joined({entryB}),
         joined({header, entryB})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem caseFiles;
        FakePlatform caseFake{caseFiles};
        BbsTree caseTree("/bbs");
        const int caseArea = caseTree.addArea("Uploads", "UPLOADS");
        for (const std::string_view name : c.names) {
            caseTree.addEntry(caseArea, EntryBytes().storedName(name));
        }
        ASSERT_TRUE(caseTree.write(caseFiles));
        caseFiles.writeFile(caseTree.listingFile("LIST.1"), c.oldListing);
        RunContext caseContext(caseFake.platform(), config);
        caseContext.arguments = {"/U", "1", "X.TXT"};
        caseContext.system = caseTree.system().record();
        caseContext.area = caseTree.area(caseArea).record();
        caseContext.areaNumber = 1;

        reorderListing(caseContext, c.appended);

        EXPECT_EQ(caseFiles.contents(caseTree.listingFile("LIST.1")), c.expected);
        EXPECT_EQ(caseFiles.listFiles(caseTree.listingDir()), std::vector<std::string>{"LIST.1"});
        EXPECT_FALSE(caseContext.listing);
        EXPECT_FALSE(caseContext.dirFile);
    }
}

TEST_F(ReorderListing, EntriesPaddedAnotherWayStayInDirOrder) {
    // Entry lines of an older version, another tool or an editor: the name at characters 4 to
    // 15 identifies the entry, and its lines are copied as they stand.
    struct Case {
        const char* what;
        std::string_view entryOfA;
    };
    const std::string longNote = "   mirror: " + std::string(400, 'm');
    const std::string longContinuation = longNote + "\r\n";
    const Case cases[] = {
        {"five blanks in front of the points", "|04AAA     .TXT     |050  |0601/01/95  |07One\r\n"},
        {"seven blanks in front of the points",
         "|04AAA     .TXT       |050  |0601/01/95  |07One\r\n"},
        {"a date column of another width", "|04AAA     .TXT      |050  |061/1/95   |07One\r\n"},
        {"one blank behind the points", "|04AAA     .TXT      |050 |0601/01/95  |07One\r\n"},
        {"tabs for the blanks of the name and the points",
         "|04AAA\t   .TXT\t |050  |0601/01/95  |07One\r\n"},
        {"a tab behind the name", "|04AAA     .TXT\t|050  |0601/01/95\t|07One\r\n"},
        {"trailing blanks", "|04AAA     .TXT      |050  |0601/01/95  |07One   \r\n"},
        {"no description switch", "|04AAA     .TXT      |050  |0601/01/95  One\r\n"},
        {"a status word padded another way", "|04AAA     .TXT  |05UnValid|0601/01/95  |07One\r\n"},
    };
    dirNames({"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"});
    const std::string header = internalHeader();
    for (const Case& c : cases) {
        for (const bool lineFeeds : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (lineFeeds ? ", LF line ends" : ", CR LF"));
            const std::string old = joined({header, c.entryOfA, moreOfA, longContinuation, entryC});
            RunContext& run = start(lineFeeds ? withLineFeeds(old) : old);

            reorderListing(run, entryB);

            // Every line is written with CR LF, a line read with an LF alone too.
            EXPECT_EQ(files.contents(listingPath()),
                      joined({header, c.entryOfA, moreOfA, longContinuation, entryB, entryC}));
        }
    }
}

TEST_F(ReorderListing, ListingOfMegabytesComesOutWholeInDirOrder) {
    // 4,000 entries of two full-length lines each: several MiB, copied in many pieces.
    constexpr int count = 4000;
    const auto name = [](int number) {
        std::string digits = std::to_string(number);
        return std::string(8 - digits.size(), '0') + digits + ".TXT";
    };
    const auto entry = [&](int number) {
        std::string first = "|04" + name(number) + "      |050  |0601/01/95  |07";
        first += std::string(255 - first.size(), 'd');
        std::string second = "                               |07";
        second += std::string(255 - second.size(), static_cast<char>('a' + number % 26));
        return first + "\r\n" + second + "\r\n";
    };
    std::string oldListing = internalHeader();
    std::string expected = internalHeader();
    for (int number = 0; number < count; ++number) {
        tree.addEntry(area, EntryBytes().storedName(name(number)));
        // One entry in the middle comes from the update; the old listing lacks it.
        if (number != count / 2) {
            oldListing += entry(number);
        }
        expected += entry(number);
    }
    RunContext& run = start(oldListing);

    reorderListing(run, entry(count / 2));

    const std::string written = files.contents(listingPath());
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST_F(ReorderListing, ShowsTheSortActionOnRow4) {
    dirNames({"AAA     .TXT"});
    RunContext& run = start(joined({internalHeader(), entryA}));
    reorderListing(run, "");
    EXPECT_EQ(fake.console.rowText(4), "Action            : Sort File Listing...");
    EXPECT_EQ(fake.console.colorAt(21, 4), 14);
    EXPECT_EQ(fake.console.cursorRow(), 8);
    EXPECT_EQ(fake.console.currentColor(), 3);
}

TEST_F(ReorderListing, HeaderFromTheCurrentSettingsWhateverTheOldOnesLength) {
    const std::string externalHeader = "|09Welcome to the BBS\r\n"
                                       "\r\n"
                                       "   Files of the week\r\n"
                                       "|10---------------\r\n"
                                       "\r\n"
                                       "|11Call again\r\n"
                                       "   ***\r\n";
    const std::string shortHeader = "|09Hi\r\n";
    files.writeFile(rootFile("HEADER.TXT"), externalHeader);
    files.writeFile(rootFile("SHORT.TXT"), shortHeader);
    const HeaderCase cases[] = {
        {"internal to a longer external header", internalHeader(), 1, rootFile("HEADER.TXT"),
         externalHeader},
        {"external back to the shorter internal header", externalHeader, 0, "", internalHeader()},
        {"a one-line external header to the internal one", shortHeader, 0, "", internalHeader()},
        {"internal to a one-line external header", internalHeader(), 1, rootFile("SHORT.TXT"),
         shortHeader},
        {"internal header of other colours and another area name",
         "                            \r\n|11Area: Old name #1\r\n\r\n|12  FILENAME     FPs     "
         "DATE                        DESCRIPTION\r\n|13" +
             std::string(78, '\xC4') + "\r\n",
         0, "", internalHeader()},
    };
    expectHeaderChanges(cases);
}

TEST_F(ReorderListing, HeaderLinesShapedLikeEntriesAreNeverTakenForThem) {
    // A header that names files of the area: a line that begins like the entry of AAA, and a
    // whole entry of CCC with a description line, above a rule.
    const std::string shaped = "|09Files of the week\r\n"
                               "|04AAA     .TXT is back by popular demand\r\n"
                               "|04CCC     .TXT      |050  |0603/03/95  |07Featured file\r\n"
                               "                               |07Read all about it\r\n"
                               "|03" +
                               std::string(20, '\xC4') + "\r\n\r\n";
    const std::string grown = "|11Welcome!\r\n" + shaped;
    // An entry copied into a header above an empty line.
    const std::string copied =
        "|04CCC     .TXT      |050  |0603/03/95  |07Copied into the header\r\n\r\n";
    // A featured file pasted at the end of the header: the entry of the area's first file, the
    // same file as the entry right behind it.
    const std::string pick = "|04AAA     .TXT      |050  |0601/01/95  |07Pick of the week\r\n";
    const std::string featured = "|11This week's pick:\r\n" + pick;
    const std::string featuredEdited = "|11This week's picks:\r\n" + pick;
    files.writeFile(rootFile("SHAPED.TXT"), shaped);
    files.writeFile(rootFile("GROWN.TXT"), grown);
    files.writeFile(rootFile("COPIED.TXT"), copied);
    files.writeFile(rootFile("FEATURED.TXT"), featuredEdited);
    const HeaderCase cases[] = {
        {"an unchanged internal header", internalHeader(), 0, "", internalHeader()},
        {"an unchanged external header", shaped, 1, rootFile("SHAPED.TXT"), shaped},
        {"an unchanged external header with LF line ends", withLineFeeds(shaped), 1,
         rootFile("SHAPED.TXT"), shaped},
        {"an external header grown by a line", shaped, 1, rootFile("GROWN.TXT"), grown},
        {"an external header shrunk by a line", grown, 1, rootFile("SHAPED.TXT"), shaped},
        {"an external header given up for the internal one", grown, 0, "", internalHeader()},
        {"an unchanged header holding a copied entry", copied, 1, rootFile("COPIED.TXT"), copied},
        {"a header holding a copied entry given up", copied, 0, "", internalHeader()},
        {"a header holding a copied entry taken up", internalHeader(), 1, rootFile("COPIED.TXT"),
         copied},
        {"a header ending with the first file's entry, edited", featured, 1,
         rootFile("FEATURED.TXT"), featuredEdited},
        {"a header ending with the first file's entry, given up", featured, 0, "",
         internalHeader()},
    };
    expectHeaderChanges(cases);
}

TEST_F(ReorderListing, NoTemporaryFileLeavesTheEntriesNotListedYetAppendedUnsorted) {
    struct Case {
        const char* what;
        std::initializer_list<std::string_view> names;
        std::string oldListing;
        std::string appended;
        std::string expected;
    };
    const std::string header = internalHeader();
    const std::string oldListing = joined({header, entryA, entryC});
    const Case cases[] = {
        {"a new entry goes to the end",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         oldListing,
         joined({entryB, uploaderOfB}),
         joined({oldListing, entryB, uploaderOfB})},
        {"an entry appended by the last failed run is not appended again",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({oldListing, entryB, uploaderOfB}),
         joined({entryB, uploaderOfB}),
         joined({oldListing, entryB, uploaderOfB})},
        {"of several entries only the ones not listed",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({header, entryA}),
         joined({entryB, newerA, uploaderOfA, entryC}),
         joined({header, entryA, entryB, entryC})},
        {"a second record of a name takes a second entry",
         {"AAA     .TXT", "AAA     .TXT"},
         joined({header, entryA}),
         joined({secondA, newerA}),
         joined({header, entryA, secondA})},
        {"a record whose name begins with a blank gets none",
         {"AAA     .TXT", " X      .TXT"},
         joined({header, entryA}),
         "|04 X      .TXT      |050  |0601/01/95  |07Blank first\r\n",
         joined({header, entryA})},
        {"a last line without its line end gets one first",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({header, entryA, entryC.substr(0, entryC.size() - 2)}),
         joined({entryB}),
         joined({header, entryA, entryC, entryB})},
        {"a listing with LF line ends is read line by line",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         withLineFeeds(joined({oldListing, entryB})),
         joined({entryB}),
         withLineFeeds(joined({oldListing, entryB}))},
        {"the 0x1A bytes a DOS editor left at the end go before the append",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({oldListing, "\x1A\x1A"}),
         joined({entryB}),
         joined({oldListing, entryB})},
        {"entries behind a 0x1A in the middle count as listed",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({header, entryA, "\x1A", entryB, "\x1A"}),
         joined({entryB, entryC}),
         joined({header, entryA, "\x1A", entryB, entryC})},
        {"nothing to append leaves a 0x1A at the end alone",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({oldListing, "\x1A"}),
         joined({entryA}),
         joined({oldListing, "\x1A"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileSystem caseFiles;
        FakePlatform caseFake{caseFiles};
        BbsTree caseTree("/bbs");
        const int caseArea = caseTree.addArea("Uploads", "UPLOADS");
        for (const std::string_view name : c.names) {
            caseTree.addEntry(caseArea, EntryBytes().storedName(name));
        }
        ASSERT_TRUE(caseTree.write(caseFiles));
        caseFiles.writeFile(caseTree.listingFile("LIST.1"), c.oldListing);
        caseFiles.writeFile(caseTree.listingFile("1.TMP/keep"), "");
        RunContext caseContext(caseFake.platform(), config);
        caseContext.arguments = {"/U", "1", "X.TXT"};
        caseContext.system = caseTree.system().record();
        caseContext.area = caseTree.area(caseArea).record();
        caseContext.areaNumber = 1;

        EXPECT_EQ(runToEnd(caseContext, [&] { reorderListing(caseContext, c.appended); }), 89);

        EXPECT_EQ(caseFiles.contents(caseTree.listingFile("LIST.1")), c.expected);
        EXPECT_EQ(caseFiles.listFiles(caseTree.listingDir()),
                  (std::vector<std::string>{"1.TMP/", "1.TMP/keep", "LIST.1"}));
    }
}

TEST_F(ReorderListing, FailedCommitKeepsTheOldListingAndNamesTheFile) {
    dirNames({"AAA     .TXT", "BBB     .TXT"});
    const std::string oldListing = joined({internalHeader(), entryA});
    RunContext& run = start(oldListing);
    files.failCommits(ENOSPC);

    const std::optional<RunEnd> end = caughtRunEnd([&] { reorderListing(run, entryB); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->detail, listingPath() + ": No space left on device");
    EXPECT_EQ(finishRun(run, *end), 80);

    EXPECT_EQ(files.contents(listingPath()), oldListing);
    EXPECT_EQ(files.listFiles(tree.listingDir()), std::vector<std::string>{"LIST.1"});
}

/// The stored name of file number of the numbered listings below: 00000000.TXT and on.
std::string numberedName(int number) {
    const std::string digits = std::to_string(number);
    return std::string(8 - digits.size(), '0') + digits + ".TXT";
}

/// The entry of file number as the entry writer writes it: its line and a description line,
/// about 130 bytes.
std::string numberedEntry(int number) {
    return "|04" + numberedName(number) + "      |050  |0601/01/95  |07File " +
           std::to_string(number) + "\r\n" + std::string(31, ' ') + "|07" +
           std::string(60, static_cast<char>('a' + number % 26)) + "\r\n";
}

/// The entries of the files first .. last - 1, but skipped.
std::string numberedEntries(int first, int last, int skipped = -1) {
    std::string text;
    for (int number = first; number < last; ++number) {
        if (number != skipped) {
            text += numberedEntry(number);
        }
    }
    return text;
}

/// An area of 600 numbered files, the listing about 80 KB: long runs of its entries go from
/// the old listing's file into the new one by copies of the file system.
class ReorderCopies : public ReorderListing {
protected:
    static constexpr int count = 600;

    ReorderCopies() {
        for (int number = 0; number < count; ++number) {
            tree.addEntry(area, EntryBytes().storedName(numberedName(number)));
        }
    }

    const std::string header = internalHeader();
};

TEST_F(ReorderCopies, RunsOfTheOldListingComeFromItsFileAndTheRestIsWritten) {
    const int middle = count / 2;
    const std::string all = joined({header, numberedEntries(0, count)});
    std::string edited = joined({header, numberedEntries(0, middle)}) +
                         withLineFeeds(numberedEntry(middle)) + numberedEntries(middle + 1, count);
    struct Case {
        const char* what;
        std::string oldListing;
        std::string appended;
        std::size_t copiedBytes;
    };
    const Case cases[] = {
        // The listing as /A wrote it, the last file's entry appended: everything in front of
        // it comes from the file.
        {"entry at the end", joined({header, numberedEntries(0, count - 1)}),
         numberedEntry(count - 1), numberedEntries(0, count - 1).size()},
        {"entry in the middle", joined({header, numberedEntries(0, count, middle)}),
         numberedEntry(middle), numberedEntries(0, count, middle).size()},
        {"entry already listed", all, numberedEntry(middle), all.size() - header.size()},
        // The lines of one entry end with LF alone: it is written anew, the rest copied.
        {"one entry edited on Linux", edited, "",
         all.size() - header.size() - numberedEntry(middle).size()},
        {"every line ending with LF", withLineFeeds(all), "", 0},
        {"a 0x1A at the end", all + "\x1A", "", all.size() - header.size()},
        // A 0x1A in the middle is dropped from a copy in memory, which is written; the entries
        // in front of the one it lies in still come from the file, when they are enough.
        {"a 0x1A near the start",
         joined({header, numberedEntries(0, 10), "\x1A", numberedEntries(10, count)}), "", 0},
        {"a 0x1A far in",
         joined({header, numberedEntries(0, middle), "\x1A", numberedEntries(middle, count)}), "",
         numberedEntries(0, middle - 1).size()},
        // Under an old header of other colours the entries are found by their shape.
        {"another header", joined({"|01Old header\r\n", numberedEntries(0, count)}), "",
         all.size() - header.size()},
        {"files gone from the area in the middle",
         joined({header, numberedEntries(0, middle), numberedEntry(count + 5),
                 numberedEntries(middle, count)}),
         "", all.size() - header.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunContext& run = start(c.oldListing);
        const std::uint64_t copiedBefore = files.fileCopiedBytes();

        reorderListing(run, c.appended);

        EXPECT_TRUE(files.contents(listingPath()) == all);
        EXPECT_EQ(files.fileCopiedBytes() - copiedBefore, c.copiedBytes);
        EXPECT_EQ(files.listFiles(tree.listingDir()), std::vector<std::string>{"LIST.1"});
    }
}

TEST_F(ReorderCopies, CopiesRefusedByTheFileSystemAreWritten) {
    const std::string oldListing = joined({header, numberedEntries(0, count, 7)});
    RunContext& run = start(oldListing);
    files.refuseFileCopies(EXDEV);

    reorderListing(run, numberedEntry(7));

    EXPECT_TRUE(files.contents(listingPath()) == joined({header, numberedEntries(0, count)}));
    EXPECT_EQ(files.fileCopiedBytes(), 0u);
}

TEST_F(ReorderCopies, ListingChangedWhileItIsCopiedIsReorderedAgainFromItsNewBytes) {
    // Another program cuts the listing short, or rewrites it in place, while the reorder
    // copies from it: the copies would mix its old and new bytes, so the new listing is made
    // again from the listing as it is then.
    struct Case {
        const char* what;
        std::string changedTo;
    };
    const Case cases[] = {
        {"cut short", joined({header, numberedEntries(0, 40)})},
        {"rewritten in place", joined({header, numberedEntries(0, count - 1, 3)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunContext& run = start(joined({header, numberedEntries(0, count - 1)}));
        bool changed = false;
        files.beforeEachFileCopy([&] {
            if (!changed) {
                changed = true;
                files.writeFile(listingPath(), c.changedTo);
            }
        });

        reorderListing(run, numberedEntry(count - 1));

        std::string expected = c.changedTo + numberedEntry(count - 1);
        EXPECT_TRUE(files.contents(listingPath()) == expected);
        EXPECT_EQ(files.listFiles(tree.listingDir()), std::vector<std::string>{"LIST.1"});
        files.beforeEachFileCopy({});
    }
}

TEST_F(ReorderCopies, DiskThatFillsDuringTheCopiesKeepsTheOldListing) {
    const std::string oldListing = joined({header, numberedEntries(0, count, count / 2)});
    RunContext& run = start(oldListing);
    int copies = 0;
    files.beforeEachFileCopy([&] {
        if (++copies == 2) {
            files.failWrites(ENOSPC);
        }
    });

    const std::optional<RunEnd> end =
        caughtRunEnd([&] { reorderListing(run, numberedEntry(count / 2)); });

    ASSERT_TRUE(end);
    EXPECT_EQ(end->detail, listingPath() + ": No space left on device");
    EXPECT_EQ(finishRun(run, *end), 80);
    EXPECT_EQ(copies, 2);
    EXPECT_TRUE(files.contents(listingPath()) == oldListing);
    EXPECT_EQ(files.listFiles(tree.listingDir()), std::vector<std::string>{"LIST.1"});
}

} // namespace
} // namespace vexlin
