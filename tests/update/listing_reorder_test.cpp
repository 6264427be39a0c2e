#include "update/listing_reorder.h"

#include <cerrno>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/posix_file_system.h"
#include "support/bbs_writer.h"
#include "support/config_fixture.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using Lines = std::vector<std::string>;

TEST(ListingLines, TextLineRulesAndTheCut) {
    struct Case {
        std::string_view text;
        Lines expected;
    };
    const std::string longLine = std::string(254, 'a') + "bcd";
    const std::string longText = longLine + "\r\nnext\r\n";
    const Case cases[] = {
        {"", {}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\rtwo", {"one", "two"}},                 // CR alone ends a line; the last needs no end
        {"one\n\rtwo\r\n", {"one\n", "two"}},         // LF alone is an ordinary character
        {"one\r\n\r\n", {"one", ""}},                 // an empty line in the middle stays
        {"one\r\n\r\r\ntwo", {"one", "", "", "two"}}, // CR, then CR LF: two empty lines
        {"one\r\ntw\x1Ao\r\nthree\r\n", {"one", "tw"}}, // 0x1A ends the text
        {"\x1A", {}},
        {longText, {std::string(254, 'a') + "b", "next"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " bytes");
        EXPECT_EQ(listingLines(c.text), c.expected);
    }
}

/// Characters 4 to 15 of a line, as far as it reaches.
std::string nameColumns(const std::string& line) {
    return line.size() > 3 ? line.substr(3, 12) : std::string();
}

/// The reorder done the slow way: the listing searched from the first entry line of the area
/// for every name, and the match copied up to the next line that begins with "|".
std::string searchedFromTheTop(const Lines& lines, const Lines& dirNames) {
    const std::set<std::string> names(dirNames.begin(), dirNames.end());
    std::size_t first = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] == '|' && names.count(nameColumns(lines[i])) != 0) {
            first = i;
            break;
        }
    }
    std::string result;
    for (const std::string& name : dirNames) {
        for (std::size_t i = first; i < lines.size(); ++i) {
            if (nameColumns(lines[i]) != name) {
                continue;
            }
            result += lines[i] + "\r\n";
            for (std::size_t k = i + 1;
                 k < lines.size() && (lines[k].empty() || lines[k][0] != '|'); ++k) {
                result += lines[k] + "\r\n";
            }
            break;
        }
    }
    return result;
}

TEST(ReorderedEntries, MatchesASearchFromTheTopForEveryName) {
    const Lines names = {"AAA     .ZIP", "BBB     .TXT", "CCC     .ARJ", "DDD     .LZH"};
    const Lines pieces = {
        "|04AAA     .ZIP      |050  |0601/01/95  |07a",
        "|04BBB     .TXT      |050  |0601/01/95  |07b",
        "|04CCC     .ARJ      |050  |0601/01/95  |07c",
        "|04DDD     .LZH",
        "|09EEE     .ZIP not in the area",
        "                               |07more text",
        "   BBB     .TXT", // a name at characters 4-15 of a line without "|"
        "|04",
        "|04CCC",
        "",
        "                            ",
        "|03\xC4\xC4\xC4\xC4",
    };
    std::mt19937 random(20240615u);
    for (int round = 0; round < 500; ++round) {
        Lines lines;
        const std::size_t lineCount = random() % 14;
        for (std::size_t i = 0; i < lineCount; ++i) {
            lines.push_back(pieces[random() % pieces.size()]);
        }
        Lines dirNames;
        const std::size_t nameCount = random() % 6;
        for (std::size_t i = 0; i < nameCount; ++i) {
            dirNames.push_back(names[random() % names.size()]);
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        EXPECT_EQ(reorderedEntries(lines, dirNames), searchedFromTheTop(lines, dirNames));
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

ConfigBlock configuredBlock() {
    return numberedColorBlock("LIST", 1);
}

/// A BBS with area 1 ("Uploads", UPLOADS.DIR) and its listing LIST.1, and a run context of the
/// "/U" command for area 1 over it.
class ReorderListing : public testing::Test {
protected:
    void dirNames(std::initializer_list<std::string_view> names) {
        for (const std::string_view name : names) {
            tree.addEntry(area, EntryBytes().storedName(name));
        }
    }

    std::string listingPath() const { return tree.listingFile("LIST.1"); }
    std::string stagingPath() const { return tree.listingFile("1.TMP"); }

    /// Writes the BBS and the old listing; the context uses platform (the fakes by default).
    RunContext& start(std::string_view oldListing, Platform* platform = nullptr) {
        EXPECT_TRUE(tree.write());
        writeFile(listingPath(), oldListing);
        context = std::make_unique<RunContext>(platform ? *platform : fake.platform(), config);
        context->arguments = {"/U", "1", "X.TXT"};
        context->startupDirectory = dir.path();
        context->system = tree.system().record();
        context->area = tree.area(area).record();
        context->areaNumber = 1;
        return *context;
    }

    TempDir dir;
    BbsTree tree{dir.path()};
    int area = tree.addArea("Uploads", "UPLOADS");
    ConfigBlock config = configuredBlock();
    FakePlatform fake;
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
        {"two records with one name get the entry twice",
         {"AAA     .TXT", "BBB     .TXT", "AAA     .TXT"},
         joined({header, entryA, moreOfA}),
         joined({entryB}),
         joined({header, entryA, moreOfA, entryB, entryA, moreOfA})},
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
        {"a line of more than 255 characters is cut",
         {"AAA     .TXT", "BBB     .TXT"},
         joined({header, entryA, longLine, "\r\n"}),
         joined({entryB}),
         joined({header, entryA, longLine.substr(0, 255), "\r\n", entryB})},
        {"a last line without its line end is still an entry of its own",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({header, entryA, entryC.substr(0, entryC.size() - 2)}),
         joined({entryB}),
         joined({header, entryA, entryB, entryC})},
        {"a lone CR ends a line, and CR LF is written for it; a lone LF stays in its line",
         {"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"},
         joined({header, entryA.substr(0, entryA.size() - 2), "\r",
                 "                               |07one\ntwo\r\n", entryC}),
         joined({entryB}),
         joined(
             {header, entryA, "                               |07one\ntwo\r\n", entryB, entryC})},
        {"old header lines and entries of other names are never copied",
         {"BBB     .TXT"},
         joined({"|09Welcome\r\n", header, entryA, moreOfA}),
         joined({entryB}),
         joined({header, entryB})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir caseDir;
        BbsTree caseTree(caseDir.path());
        const int caseArea = caseTree.addArea("Uploads", "UPLOADS");
        for (const std::string_view name : c.names) {
            caseTree.addEntry(caseArea, EntryBytes().storedName(name));
        }
        ASSERT_TRUE(caseTree.write());
        writeFile(caseTree.listingFile("LIST.1"), c.oldListing);
        RunContext caseContext(fake.platform(), config);
        caseContext.arguments = {"/U", "1", "X.TXT"};
        caseContext.startupDirectory = caseDir.path();
        caseContext.system = caseTree.system().record();
        caseContext.area = caseTree.area(caseArea).record();
        caseContext.areaNumber = 1;

        reorderListing(caseContext, c.appended);

        EXPECT_EQ(readFile(caseTree.listingFile("LIST.1")), c.expected);
        EXPECT_EQ(listFiles(caseTree.listingDir()), std::vector<std::string>{"LIST.1"});
        EXPECT_FALSE(caseContext.listing);
        EXPECT_FALSE(caseContext.dirFile);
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

    const std::string written = readFile(listingPath());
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
    writeFile(dir.file("HEADER.TXT"), externalHeader);
    writeFile(dir.file("SHORT.TXT"), shortHeader);
    struct Case {
        const char* what;
        std::string oldHeader;
        std::uint8_t externalFlag;
        std::string headerFile;
        std::string newHeader;
    };
    const Case cases[] = {
        {"internal to a longer external header", internalHeader(), 1, dir.file("HEADER.TXT"),
         externalHeader},
        {"external back to the shorter internal header", externalHeader, 0, "", internalHeader()},
        {"a one-line external header to the internal one", shortHeader, 0, "", internalHeader()},
        {"internal to a one-line external header", internalHeader(), 1, dir.file("SHORT.TXT"),
         shortHeader},
        {"internal header of other colours and another area name",
         "                            \r\n|11Area: Old name #1\r\n\r\n|12  FILENAME     FPs     "
         "DATE                        DESCRIPTION\r\n|13" +
             std::string(78, '\xC4') + "\r\n",
         0, "", internalHeader()},
    };
    dirNames({"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"});
    ASSERT_TRUE(tree.write());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config.setExternalHeader(c.externalFlag);
        config.setHeaderFileName(c.headerFile);
        RunContext& run = start(joined({c.oldHeader, entryA, moreOfA, entryC}));

        reorderListing(run, entryB);

        EXPECT_EQ(readFile(listingPath()), joined({c.newHeader, entryA, moreOfA, entryB, entryC}));
    }
}

TEST_F(ReorderListing, NoTemporaryFileLeavesTheEntriesAppendedUnsorted) {
    dirNames({"AAA     .TXT", "BBB     .TXT", "CCC     .TXT"});
    const std::string oldListing = joined({internalHeader(), entryA, entryC});
    RunContext& run = start(oldListing);
    writeFile(stagingPath() + "/keep", "");

    EXPECT_EXIT(reorderListing(run, joined({entryB, uploaderOfB})), testing::ExitedWithCode(89),
                "");

    EXPECT_EQ(readFile(listingPath()), joined({oldListing, entryB, uploaderOfB}));
    EXPECT_EQ(listFiles(tree.listingDir()),
              (std::vector<std::string>{"1.TMP/", "1.TMP/keep", "LIST.1"}));
}

/// A staging file whose bytes are kept back and whose commit fails as on a full disk.
class FullDiskOutput final : public OutputFile {
public:
    explicit FullDiskOutput(std::unique_ptr<OutputFile> realStaging)
        : staging(std::move(realStaging)) {}
    void write(std::string_view) override {}
    bool commit() override { return false; }
    int errorNumber() const override { return ENOSPC; }

private:
    std::unique_ptr<OutputFile> staging;
};

/// The host's file system, but a replacing file never gets written.
class FullDiskFileSystem final : public FileSystem {
public:
    std::string currentDirectory() override { return host.currentDirectory(); }
    std::string hostPath(std::string_view path) override { return host.hostPath(path); }
    std::unique_ptr<RecordFile> openRecordFile(std::string_view path, std::size_t size) override {
        return host.openRecordFile(path, size);
    }
    std::optional<std::string> readFile(std::string_view path, std::size_t limit) override {
        return host.readFile(path, limit);
    }
    std::optional<std::string> readFileThroughLinks(std::string_view path,
                                                    std::size_t limit) override {
        return host.readFileThroughLinks(path, limit);
    }
    std::unique_ptr<FileBytes> readWholeFile(std::string_view path) override {
        return host.readWholeFile(path);
    }
    std::unique_ptr<OutputFile> createReplacing(std::string_view target,
                                                std::string_view staging) override {
        std::unique_ptr<OutputFile> real = host.createReplacing(target, staging);
        return real ? std::make_unique<FullDiskOutput>(std::move(real)) : nullptr;
    }
    bool writeScratchFile(std::string_view path, std::string_view bytes) override {
        return host.writeScratchFile(path, bytes);
    }
    std::unique_ptr<TemporaryLink> makeTemporaryLink(std::string_view path,
                                                     std::string_view target) override {
        return host.makeTemporaryLink(path, target);
    }
    std::unique_ptr<OutputFile> openAppend(std::string_view path) override {
        return host.openAppend(path);
    }
    std::optional<CalendarDate> modificationDate(std::string_view path) override {
        return host.modificationDate(path);
    }
    bool makeDirectory(std::string_view path) override { return host.makeDirectory(path); }
    bool removeDirectory(std::string_view path) override { return host.removeDirectory(path); }
    bool removeFile(std::string_view path) override { return host.removeFile(path); }
    OwnDirectoryRemoval removeOwnDirectory(std::string_view path,
                                           std::span<const std::string_view> names) override {
        return host.removeOwnDirectory(path, names);
    }
    bool isDirectory(std::string_view path) override { return host.isDirectory(path); }
    std::unique_ptr<DirectoryLock> lockDirectory(std::string_view path) override {
        return host.lockDirectory(path);
    }

private:
    PosixFileSystem host;
};

/// The fake screen, echoing what is written to standard error, where a death test sees it.
class EchoingConsole final : public FakeConsole {
public:
    void write(std::string_view text) override {
        FakeConsole::write(text);
        std::cerr << text;
    }
};

TEST_F(ReorderListing, FailedCommitKeepsTheOldListingAndNamesTheFile) {
    dirNames({"AAA     .TXT", "BBB     .TXT"});
    const std::string oldListing = joined({internalHeader(), entryA});
    FullDiskFileSystem fullDisk;
    EchoingConsole console;
    Platform platform{console,  fake.timing,        fake.clock,
                      fullDisk, fake.processRunner, fake.programFile};
    RunContext& run = start(oldListing, &platform);

    EXPECT_EXIT(reorderListing(run, entryB), testing::ExitedWithCode(80),
                "Cannot Write " + listingPath() + ": No space left on device");

    EXPECT_EQ(readFile(listingPath()), oldListing);
    EXPECT_EQ(listFiles(tree.listingDir()), std::vector<std::string>{"LIST.1"});
}

} // namespace
} // namespace vexlin
