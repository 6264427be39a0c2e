#include "listing/diz_extraction.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_search.h"
#include "archive/extraction_tools.h"
#include "listing/listing_entry.h"
#include "platform/posix/temporary_registry.h"
#include "support/bbs_writer.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

#include "listing_fixture.h"
#include "support/archive_builders.h"

namespace vexlin {
namespace {

using namespace test_archives;

const std::string boxTop = "\xC9" + std::string(30, '\xCD') + "\xBB";
const std::string boxBottom = "\xC8" + std::string(30, '\xCD') + "\xBC";

/// An LHA archive of members and the description it gives.
struct LhaCase {
    std::string label;
    std::vector<LhaMember> members;
    std::string expected;
};

/// The fixture for one archive at a time: it lies in the area folder, and each description is
/// checked to leave the work directory empty.
class DizExtraction : public ListingFixture {
protected:
    /// Checks each case's archive as TEST.LZH and as TEST.LHA against its description.
    void expectLhaDescriptions(const std::vector<LhaCase>& cases) {
        for (const LhaCase& c : cases) {
            SCOPED_TRACE(c.label);
            addArchive("TEST.LZH", lhaArchive(c.members));
            EXPECT_EQ(describe("TEST    .LZH"), c.expected);
            addArchive("TEST.LHA", lhaArchive(c.members));
            EXPECT_EQ(describe("TEST    .LHA"), c.expected);
        }
    }

    /// The description written for an entry whose stored name is storedName (with flags),
    /// which leaves the work directory as empty as it found it.
    std::string describe(std::string_view storedName, std::uint8_t flags = 0) {
        describeEntry(storedName, flags);
        EXPECT_EQ(listFiles(workDir()), std::vector<std::string>());
        EXPECT_EQ(heldTemporaryPlaces(), 0u);
        return listingText();
    }
    /// As describe, without looking at the work directory.
    std::string describeEntry(std::string_view storedName, std::uint8_t flags = 0) {
        context.entry = EntryBytes()
                            .storedName(storedName)
                            .flags(flags)
                            .description("Stored one-liner")
                            .record();
        startListing();
        const std::optional<ArchiveKind> kind = descriptionArchive(context.entry);
        EXPECT_TRUE(kind.has_value());
        if (kind) {
            extractDizDescription(context, context.entry, *kind, *context.listing);
        }
        return listingText();
    }
    /// Puts an archive into the area folder.
    void addArchive(const std::string& name, const std::string& bytes) {
        writeFile(filesDir() + "/" + name, bytes);
    }

    static std::string first(std::string_view text) { return "|07" + std::string(text) + "\r\n"; }
    static std::string more(std::string_view text) {
        return continuationIndent + "|07" + std::string(text) + "\r\n";
    }
    const std::string storedDescription = first("Stored one-liner");

    /// One way a FILE_ID.DIZ reaches the listing: the archive TEST.<extension> that holds it,
    /// and whether an outside tool is asked for it.
    struct DizPath {
        std::string label;
        std::string extension;
        std::function<std::string(const std::string& diz)> archive;
        bool tool = false;
    };

    /// The paths of each archive family: read in-process, or by the tool (here the fake, which
    /// extracts the text into the work directory); with arj installed, also the archives that
    /// arj packs with methods 1 to 4.
    std::vector<DizPath> dizPaths() {
        std::vector<DizPath> paths = {
            {"ZIP read in-process", "ZIP",
             [](const std::string& diz) {
                 return zipArchive({member("README.TXT", "readme"), member("FILE_ID.DIZ", diz)});
             }},
            {"LHA read in-process", "LZH",
             [](const std::string& diz) {
                 return lhaArchive({{"README.TXT", "readme"}, {"FILE_ID.DIZ", diz}});
             }},
            {"ARJ read in-process", "ARJ",
             [](const std::string& diz) {
                 return arjArchive({member("README.TXT", "readme"), member("FILE_ID.DIZ", diz)});
             }},
            // The tool's member holds other bytes than diz, which the fake tool extracts: an
            // empty member would be empty without decoding.
            {"ZIP through unzip", "ZIP",
             [](const std::string&) {
                 ZipMember shrunk = member("FILE_ID.DIZ", "for the tool");
                 shrunk.method = 1; // shrink, which libarchive does not decode
                 return zipArchive({shrunk});
             },
             true},
            {"LHA through lhasa", "LZH",
             [](const std::string&) {
                 return lhaArchive({{"FILE_ID.DIZ", "for the tool", LhaMethod::LarcLiterals}});
             },
             true},
            {"ARJ through arj", "ARJ",
             [](const std::string&) {
                 return arjArchive({arjForTool(member("FILE_ID.DIZ", "for the tool"))});
             },
             true},
        };
        const std::optional<std::string> arj = installed("arj");
        for (int method = 1; arj && method <= 4; ++method) {
            paths.push_back({"ARJ -m" + std::to_string(method) + " read in-process", "ARJ",
                             [this, arj, method](const std::string& diz) {
                                 const std::string source = dir.file("SOURCE");
                                 const std::string packed = dir.file("PACKED.ARJ");
                                 removeTree(source);
                                 removeTree(packed);
                                 writeFile(source + "/README.TXT", "readme");
                                 writeFile(source + "/FILE_ID.DIZ", diz);
                                 EXPECT_EQ(runProgram(*arj,
                                                      {"a", "-y", "-m" + std::to_string(method),
                                                       packed, "README.TXT", "FILE_ID.DIZ"},
                                                      source)
                                               .exitCode,
                                           0);
                                 return readFile(packed);
                             }});
        }
        return paths;
    }

    /// The description that path gives for an archive holding diz; the fake tool extracts
    /// diz where the path asks a tool, and only there is a tool asked.
    std::string describeThrough(const DizPath& path, const std::string& diz) {
        addArchive("TEST." + path.extension, path.archive(diz));
        fake.processRunner.setAction(
            [&](const ProcessCall&) { writeFile(workDir() + "/FILE_ID.DIZ", diz); });
        const std::size_t callsBefore = fake.processRunner.calls().size();
        const std::string text = describe("TEST    ." + path.extension);
        EXPECT_EQ(fake.processRunner.calls().size(), callsBefore + (path.tool ? 1 : 0));
        fake.processRunner.setAction({});
        return text;
    }
};

/// A FILE_ID.DIZ text and the description the listing gets from it, in colour "07".
struct DizRuleCase {
    std::string label;
    std::string diz;
    std::string expected;
};

/// The rules by which the lines of a FILE_ID.DIZ become the description, one case each.
std::vector<DizRuleCase> dizRuleCases() {
    const std::string indent = continuationIndent;
    const std::string sixty = "123456789012345678901234567890123456789012345678901234567890";
    std::string manyLines;
    std::string manyExpected = "|07Line 0\r\n";
    for (int line = 0; line < 3000; ++line) {
        manyLines += "Line " + std::to_string(line) + "\r\n";
        if (line > 0) {
            manyExpected += indent + "|07Line " + std::to_string(line) + "\r\n";
        }
    }
    return {
        {"empty file", "", "|07\r\n"},
        {"one line", "Hello\r\n", "|07Hello\r\n"},
        {"last line without CR LF", "One\r\nTwo", "|07One\r\n" + indent + "|07Two\r\n"},
        {"empty lines dropped, blank lines kept", "One\r\n\r\n\r\n   \r\nTwo\r\n\r\n",
         "|07One\r\n" + indent + "|07   \r\n" + indent + "|07Two\r\n"},
        {"empty first line still ends the entry line", "\r\nSecond\r\n",
         "|07\r\n" + indent + "|07Second\r\n"},
        {"sixty characters cut at 46, no wrap", sixty + "\r\nNext\r\n",
         "|07" + sixty.substr(0, 46) + "\r\n" + indent + "|07Next\r\n"},
        {"Ctrl-Z ends the text", "One\r\nTw\x1Ao\r\nThree\r\n",
         "|07One\r\n" + indent + "|07Tw\r\n"},
        {"LF ends a line as CR does", "A\nB\nC\n",
         "|07A\r\n" + indent + "|07B\r\n" + indent + "|07C\r\n"},
        {"empty LF lines dropped, CR LF one line end", "A\n\n\r\nB\r\n\nC",
         "|07A\r\n" + indent + "|07B\r\n" + indent + "|07C\r\n"},
        {"LF lines cut at 46", sixty + "\nNext\n",
         "|07" + sixty.substr(0, 46) + "\r\n" + indent + "|07Next\r\n"},
        {"CR alone ends a line", "A\rB\r", "|07A\r\n" + indent + "|07B\r\n"},
        {"no limit on the number of lines", manyLines, manyExpected},
    };
}

TEST(DizDescriptionText, LinesOfTheFileBecomeTheDescription) {
    for (const DizRuleCase& c : dizRuleCases()) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(dizDescriptionText(c.diz, "07"), c.expected);
    }
}

TEST(ArchiveDosPath, BaseNameLosesItsFillAndNeverLeavesTheAreaFolder) {
    const FileAreaRecord area = AreaBytes().filePath("/bbs/FILES/").record();
    struct Case {
        std::string_view storedName;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"FOO     .ZIP", "/bbs/FILES/FOO.ZIP"}, {"ABCDEFGH.ARJ", "/bbs/FILES/ABCDEFGH.ARJ"},
        {"X       .LZH", "/bbs/FILES/X.LZH"},   {"MY FILE .ZIP", "/bbs/FILES/MY FILE.ZIP"},
        {"A.B     .ZIP", "/bbs/FILES/A.B.ZIP"}, {"        .ZIP", std::nullopt},
        {"..      .ZIP", std::nullopt},         {".       .ZIP", std::nullopt},
        {"../X    .ZIP", std::nullopt},         {"A\\B     .ZIP", std::nullopt},
        {"A/B     .ZIP", std::nullopt},         {"C:FOO   .ZIP", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedName);
        EXPECT_EQ(archiveDosPath(area, EntryBytes().storedName(c.storedName).record()), c.expected);
    }
}

TEST_F(DizExtraction, ZipMembersReadInProcess) {
    struct Case {
        std::string label;
        std::vector<ZipMember> members;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"DIZ after another member",
         {member("README.TXT", "readme"), member("FILE_ID.DIZ", "One\r\nTwo\r\n")},
         first("One") + more("Two")},
        {"empty DIZ", {member("FILE_ID.DIZ", "")}, first("")},
        {"lower-case member", {member("file_id.diz", "lower\r\n")}, first("lower")},
        {"mixed-case member", {member("File_Id.Diz", "mixed\r\n")}, first("mixed")},
        {"first of two DIZ members",
         {member("file_id.diz", "first\r\n"), member("FILE_ID.DIZ", "second\r\n")},
         first("first")},
        {"DIZ only in a folder",
         {member("DOCS/FILE_ID.DIZ", "nested\r\n"), member("A.TXT", "a")},
         storedDescription},
        {"DIZ in a folder and at the top",
         {member("DOCS/FILE_ID.DIZ", "nested\r\n"), member("FILE_ID.DIZ", "top\r\n")},
         first("top")},
        {"no DIZ", {member("README.TXT", "readme")}, storedDescription},
        {"near names",
         {member("FILE_ID.DIZ.BAK", "x"), member("FILE_ID.DI", "y")},
         storedDescription},
        {"symbolic link named FILE_ID.DIZ",
         {zipFile("FILE_ID.DIZ", "/etc/passwd", 0120777)},
         storedDescription},
        {"link first, a regular one behind it",
         {zipFile("FILE_ID.DIZ", "/etc/passwd", 0120777), member("file_id.diz", "regular\r\n")},
         storedDescription},
        {"directory named FILE_ID.DIZ",
         {zipFile("FILE_ID.DIZ/", "", 040755), member("FILE_ID.DIZ/X", "x\r\n")},
         storedDescription},
        {"read-only member", {zipFile("FILE_ID.DIZ", "ro\r\n", 0100444)}, first("ro")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        addArchive("TEST.ZIP", zipArchive(c.members));
        EXPECT_EQ(describe("TEST    .ZIP"), c.expected);
    }
    // The extraction never ran an outside program for these.
    EXPECT_TRUE(fake.processRunner.calls().empty());
}

TEST_F(DizExtraction, CentralDirectoryDecidesWhichZipMemberIsTheDiz) {
    // The central directory is what unzip -l lists and what every DOS unzipper goes by; a local
    // header that disagrees with it is not followed.
    const auto listedAs = [](std::string localName, std::string centralName, std::string data) {
        ZipMember renamed{member(std::move(localName), std::move(data))};
        renamed.centralName = std::move(centralName);
        return renamed;
    };
    ZipMember encryptedInDirectory{member("FILE_ID.DIZ", "Plain text\r\n")};
    encryptedInDirectory.centralFlags = 1;
    ZipMember deflatedInDirectory{member("FILE_ID.DIZ", "Plain text\r\n")};
    deflatedInDirectory.centralMethod = 8;
    const std::vector<ZipMember> sound = {member("README.TXT", "readme"),
                                          member("FILE_ID.DIZ", "Found\r\n")};
    const std::string signatureInComment =
        std::string(30000, 'c') + "PK\x05\x06" + std::string(40, 'z');
    struct Case {
        std::string label;
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"listed as README.TXT, FILE_ID.DIZ in its local header",
         zipArchive({member("A.TXT", "a"), listedAs("FILE_ID.DIZ", "README.TXT", "Hidden\r\n")}),
         storedDescription},
        {"listed as FILE_ID.DIZ, README.TXT in its local header",
         zipArchive({listedAs("README.TXT", "FILE_ID.DIZ", "Renamed\r\n")}), storedDescription},
        {"listed as FILE_ID.DIZ, file_id.diz in its local header",
         zipArchive({listedAs("file_id.diz", "FILE_ID.DIZ", "Renamed\r\n")}), storedDescription},
        {"the first one listed disagrees, a sound one behind it",
         zipArchive(
             {listedAs("README.TXT", "FILE_ID.DIZ", "x"), member("FILE_ID.DIZ", "Next\r\n")}),
         storedDescription},
        {"listed first, stored last",
         zipArchive(
             {member("file_id.diz", "Stored first\r\n"), member("FILE_ID.DIZ", "Listed first\r\n")},
             {{1, 0}, ""}),
         first("Listed first")},
        {"encrypted by the directory alone", zipArchive({encryptedInDirectory}), storedDescription},
        {"another method in the directory", zipArchive({deflatedInDirectory}), storedDescription},
        {"an archive comment", zipArchive(sound, {{}, "Uploaded to the BBS\r\n"}), first("Found")},
        {"a comment of 30000 bytes", zipArchive(sound, {{}, std::string(30000, 'c')}),
         first("Found")},
        // The last end record's signature counts, as for unzip, which then finds no directory.
        {"a comment holding an end record's signature", zipArchive(sound, {{}, signatureInComment}),
         storedDescription},
        {"100 bytes in front of the archive", std::string(100, 'x') + zipArchive(sound),
         first("Found")},
        {"padded behind the end record", zipArchive(sound) + std::string(50, '\x1A'),
         first("Found")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        addArchive("TEST.ZIP", c.bytes);
        EXPECT_EQ(describe("TEST    .ZIP"), c.expected);
    }
    EXPECT_TRUE(fake.processRunner.calls().empty());
}

TEST_F(DizExtraction, DamagedOrMissingZipGivesTheStoredDescription) {
    const std::string good = zipArchive({member("FILE_ID.DIZ", "Good text\r\n")});
    std::string badCrc = good;
    badCrc[good.find("Good")] = 'H';
    struct Case {
        std::string label;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"CRC failure", badCrc},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"not an archive", std::string("This is plain text, not a ZIP archive.\r\n")},
        {"empty file", std::string()},
        {"missing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(filesDir() + "/TEST.ZIP");
        if (c.bytes) {
            addArchive("TEST.ZIP", *c.bytes);
        }
        EXPECT_EQ(describe("TEST    .ZIP"), storedDescription);
    }
}

TEST_F(DizExtraction, ArchiveIsFoundWithoutRegardToCaseAndOnlyUnderItsName) {
    addArchive("mixed.zip", zipArchive({member("FILE_ID.DIZ", "found\r\n")}));
    EXPECT_EQ(describe("MIXED   .ZIP"), first("found"));
    // A stored name that names no file in the area folder, or one outside it, is not followed.
    writeFile(dir.file("OUTSI.ZIP"), zipArchive({member("FILE_ID.DIZ", "outside\r\n")}));
    EXPECT_EQ(describe("../OUTSI.ZIP"), storedDescription);
    EXPECT_EQ(describe("OTHER   .ZIP"), storedDescription);
}

TEST_F(DizExtraction, DizRulesAreTheSameReadInProcessAndExtractedByATool) {
    const std::vector<DizRuleCase> cases = dizRuleCases();
    for (const DizPath& path : dizPaths()) {
        for (const DizRuleCase& c : cases) {
            SCOPED_TRACE(path.label + ": " + c.label);
            EXPECT_EQ(describeThrough(path, c.diz), c.expected);
        }
    }
}

TEST_F(DizExtraction, DescriptionIsBoundedAtOneMebibyte) {
    // 100000 lines of 16 bytes: only the first 65536 lie within the first MiB.
    std::string diz;
    for (int line = 0; line < 100000; ++line) {
        diz += "0123456789ABCD\r\n";
    }
    const std::string firstLine = first("0123456789ABCD");
    const std::string further = more("0123456789ABCD");
    for (const DizPath& path : dizPaths()) {
        SCOPED_TRACE(path.label);
        const std::string text = describeThrough(path, diz);
        ASSERT_EQ(text.size(), firstLine.size() + 65535 * further.size());
        EXPECT_EQ(text.substr(0, firstLine.size()), firstLine);
        EXPECT_EQ(text.substr(text.size() - further.size()), further);
    }
}

TEST_F(DizExtraction, DescriptionsReadInProcessNeedNoWorkDirectory) {
    // Without the work directory no work file can be written or read there: a description
    // read in-process still arrives whole, and nothing is made in the directory's place. A
    // tool has nowhere to extract to.
    removeTree(workDir());
    for (const DizPath& path : dizPaths()) {
        SCOPED_TRACE(path.label);
        addArchive("TEST." + path.extension, path.archive("In-process\r\ntwo\r\n"));
        EXPECT_EQ(describeEntry("TEST    ." + path.extension),
                  path.tool ? storedDescription : first("In-process") + more("two"));
        EXPECT_FALSE(std::filesystem::exists(workDir()));
        EXPECT_EQ(heldTemporaryPlaces(), 0u);
    }
}

TEST_F(DizExtraction, WorkFileIsRegisteredAsATemporaryWhileAToolRuns) {
    addArchive("TEST.ARJ", arjArchive({arjForTool(member("FILE_ID.DIZ", "x\r\n"))}));
    bool registered = false;
    fake.processRunner.setAction(
        [&](const ProcessCall&) { registered = temporaryRegistered(workDir() + "/FILE_ID.DIZ"); });
    describe("TEST    .ARJ");
    EXPECT_TRUE(registered);
}

TEST_F(DizExtraction, ArjToolIsAskedForTheStoredMemberInTheWorkDirectory) {
    // Its header names a method the in-process reader declines.
    addArchive("Test.Arj",
               arjArchive({member("DOCS/FILE_ID.DIZ", "nested\r\n"), member("README.TXT", "readme"),
                           arjForTool(member("file_id.diz", "lower\r\n"))}));
    // ARJ is handed a link to the archive in the work directory, its only entry then.
    std::vector<std::string> entriesDuringTheRun;
    std::string linkTarget;
    bool linkRegistered = false;
    fake.processRunner.setAction([&](const ProcessCall&) {
        entriesDuringTheRun = listFiles(workDir());
        std::error_code error;
        linkTarget = std::filesystem::read_symlink(workDir() + "/ARCHIVE.ARJ", error).string();
        linkRegistered = temporaryRegistered(workDir() + "/ARCHIVE.ARJ");
        writeFile(workDir() + "/file_id.diz", "Dropped by the tool\r\n\r\nline two\r\n");
    });
    EXPECT_EQ(describe("TEST    .ARJ"), first("Dropped by the tool") + more("line two"));
    EXPECT_EQ(entriesDuringTheRun, std::vector<std::string>{"ARCHIVE.ARJ"});
    EXPECT_EQ(linkTarget, filesDir() + "/Test.Arj");
    EXPECT_TRUE(linkRegistered);
    EXPECT_EQ(heldTemporaryPlaces(), 0u);
    ASSERT_EQ(fake.processRunner.calls().size(), 1u);
    const ProcessCall& call = fake.processRunner.calls()[0];
    EXPECT_EQ(call.arguments, (std::vector<std::string>{"arj", "e", "-y", "-p", "-jc1", "-+",
                                                        "ARCHIVE.ARJ", "file_id.diz"}));
    EXPECT_EQ(call.workingDirectory, workDir());
    EXPECT_EQ(call.limits.timeoutMilliseconds, 10000);
    EXPECT_EQ(call.limits.maxFileBytes, 1u << 20);
    EXPECT_EQ(call.limits.highestGoodExitCode, 0);
}

TEST_F(DizExtraction, ToolsAnswerAsTheInProcessReadersDo) {
    addArchive("TEST.ARJ", arjArchive({arjForTool(member("FILE_ID.DIZ", "x\r\n"))}));
    context.entry = EntryBytes().storedName("TEST    .ARJ").record();
    const std::string archivePath = *archiveDosPath(context.area, context.entry);
    struct Case {
        std::string label;
        ChildOutcome outcome;
        /// What the tool leaves in the work directory: a file, a folder or nothing.
        std::optional<bool> leavesFile;
        DizOutcome expected;
        /// How the reason begins; the system's words for an error may follow.
        std::string why;
    };
    const Case cases[] = {
        {"extracted", ChildOutcome::Exited, true, DizOutcome::Found, ""},
        {"exit 0 but nothing extracted", ChildOutcome::Exited, std::nullopt, DizOutcome::Absent,
         ""},
        {"a folder extracted", ChildOutcome::Exited, false, DizOutcome::Damaged,
         "the extracted file cannot be read: "},
        {"failed after writing a damaged file", ChildOutcome::Failed, true, DizOutcome::Damaged,
         "arj failed"},
        {"timed out", ChildOutcome::TimedOut, std::nullopt, DizOutcome::Damaged,
         "arj ran too long"},
        {"not installed", ChildOutcome::NotStarted, std::nullopt, DizOutcome::Damaged,
         "arj cannot be started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fake.processRunner.setOutcome(c.outcome);
        fake.processRunner.setAction([&](const ProcessCall&) {
            if (c.leavesFile == true) {
                writeFile(workDir() + "/FILE_ID.DIZ", "from tool\r\n");
            } else if (c.leavesFile == false) {
                std::filesystem::create_directory(workDir() + "/FILE_ID.DIZ");
            }
        });
        const DizRead read = extractWithTool(context, ArchiveKind::Arj, archivePath, "FILE_ID.DIZ");
        EXPECT_EQ(read.outcome, c.expected);
        EXPECT_EQ(read.memberName, "FILE_ID.DIZ");
        EXPECT_EQ(read.bytes, c.expected == DizOutcome::Found ? "from tool\r\n" : "");
        EXPECT_EQ(read.why.substr(0, c.why.size()), c.why);
        EXPECT_EQ(read.why.empty(), c.why.empty());
        std::filesystem::remove(workDir() + "/FILE_ID.DIZ");
        EXPECT_EQ(listFiles(workDir()), std::vector<std::string>());
    }
    // An archive whose name a tool would take as a pattern goes to none.
    const std::size_t callsBefore = fake.processRunner.calls().size();
    const DizRead patterned =
        extractWithTool(context, ArchiveKind::Arj, filesDir() + "/T*ST.ARJ", "FILE_ID.DIZ");
    EXPECT_EQ(patterned.outcome, DizOutcome::Damaged);
    EXPECT_EQ(patterned.why, "the archive's name holds a pattern character");
    EXPECT_EQ(fake.processRunner.calls().size(), callsBefore);
}

TEST_F(DizExtraction, ToolOutcomeAndTheExtractedFileBothDecide) {
    addArchive("TEST.ARJ", arjArchive({arjForTool(member("FILE_ID.DIZ", "x\r\n"))}));
    struct Case {
        std::string label;
        ChildOutcome outcome;
        std::vector<std::string> dropped;
        std::string expected;
    };
    const Case cases[] = {
        {"exit 0 but nothing extracted", ChildOutcome::Exited, {}, storedDescription},
        {"failed after writing a damaged file",
         ChildOutcome::Failed,
         {"FILE_ID.DIZ"},
         storedDescription},
        {"timed out", ChildOutcome::TimedOut, {"FILE_ID.DIZ"}, storedDescription},
        {"not installed", ChildOutcome::NotStarted, {}, storedDescription},
        {"extracted", ChildOutcome::Exited, {"FILE_ID.DIZ"}, first("from tool")},
        {"two case variants are both removed",
         ChildOutcome::Exited,
         {"FILE_ID.DIZ", "file_id.diz"},
         first("from tool")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fake.processRunner.setOutcome(c.outcome);
        fake.processRunner.setAction([&](const ProcessCall&) {
            for (const std::string& name : c.dropped) {
                writeFile(workDir() + "/" + name, "from tool\r\n");
            }
        });
        EXPECT_EQ(describe("TEST    .ARJ"), c.expected);
    }
}

TEST_F(DizExtraction, ExtractedLinkOrFolderIsNotRead) {
    addArchive("TEST.ARJ", arjArchive({arjForTool(member("FILE_ID.DIZ", "x\r\n"))}));
    writeFile(dir.file("SECRET.TXT"), "secret\r\n");
    fake.processRunner.setAction([&](const ProcessCall&) {
        std::filesystem::create_symlink(dir.file("SECRET.TXT"), workDir() + "/FILE_ID.DIZ");
    });
    EXPECT_EQ(describe("TEST    .ARJ"), storedDescription);
    EXPECT_EQ(readFile(dir.file("SECRET.TXT")), "secret\r\n");
}

TEST_F(DizExtraction, ArjHeadersDecideWhetherTheToolIsAsked) {
    // Every FILE_ID.DIZ here names a method that only the tool could decode.
    const ArjMember forTool = arjForTool(member("FILE_ID.DIZ", "x\r\n"));
    std::string badHeaderCrc = arjArchive({forTool});
    badHeaderCrc[badHeaderCrc.rfind("FILE_ID.DIZ")] = 'G';
    const std::string cut = arjArchive({member("README.TXT", std::string(100, 'r')), forTool});
    struct Case {
        std::string label;
        std::string bytes;
        std::optional<std::string> askedFor;
    };
    const Case cases[] = {
        {"member at the top", arjArchive({forTool}), "FILE_ID.DIZ"},
        {"behind a stored member", arjArchive({member("README.TXT", "r"), forTool}), "FILE_ID.DIZ"},
        {"text member", arjArchive({arjForTool(member("FILE_ID.DIZ", "x"), 1)}), "FILE_ID.DIZ"},
        {"only in a folder", arjArchive({arjForTool(member("DOCS/FILE_ID.DIZ", "x"))}),
         std::nullopt},
        {"only in a DOS folder", arjArchive({arjForTool(member("DOCS\\FILE_ID.DIZ", "x"))}),
         std::nullopt},
        {"no DIZ", arjArchive({arjForTool(member("README.TXT", "x"))}), std::nullopt},
        {"Unix special file", arjArchive({arjForTool(member("FILE_ID.DIZ", "/etc"), 6)}),
         std::nullopt},
        {"directory", arjArchive({arjForTool(member("FILE_ID.DIZ", ""), 3)}), std::nullopt},
        {"password", arjArchive({arjForTool(member("FILE_ID.DIZ", "x"), 0, 1)}), std::nullopt},
        // arj would wait seconds over the envelope such an archive lacks.
        {"secured archive", arjArchive({forTool}, 0x40), std::nullopt},
        {"header CRC wrong", badHeaderCrc, std::nullopt},
        {"cut inside the first member", cut.substr(0, cut.find("rrrr") + 50), std::nullopt},
        {"no main header", "not an ARJ archive", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        addArchive("TEST.ARJ", c.bytes);
        fake.processRunner.setAction({});
        const std::size_t callsBefore = fake.processRunner.calls().size();
        EXPECT_EQ(describe("TEST    .ARJ"), storedDescription);
        if (c.askedFor) {
            ASSERT_EQ(fake.processRunner.calls().size(), callsBefore + 1);
            EXPECT_EQ(fake.processRunner.calls().back().arguments.back(), *c.askedFor);
        } else {
            EXPECT_EQ(fake.processRunner.calls().size(), callsBefore);
        }
    }
}

TEST_F(DizExtraction, ArjArchiveFlaggedAsSecuredIsReadInProcess) {
    const std::optional<std::string> arj = installed("arj");
    if (!arj) {
        GTEST_SKIP() << "arj is not installed";
    }
    const std::string source = dir.file("SOURCE");
    writeFile(source + "/FILE_ID.DIZ", "Packed by arj\r\n");
    ASSERT_EQ(
        runProgram(*arj, {"a", "-y", filesDir() + "/PACKED.ARJ", "FILE_ID.DIZ"}, source).exitCode,
        0);
    const std::string packed = readFile(filesDir() + "/PACKED.ARJ");
    // The main header: "\x60\xEA", its size, the header (flags in its fifth byte), its CRC-32.
    ASSERT_GE(packed.size(), 4u);
    const std::size_t headerBytes = littleEndianAt(packed, 2, 2);
    ASSERT_GE(packed.size(), 8 + headerBytes);
    std::string secured = packed;
    secured[8] = static_cast<char>(secured[8] | 0x40);
    std::string crc;
    putLittleEndian(crc, crc32Of(std::string_view(secured).substr(4, headerBytes)), 4);
    secured.replace(4 + headerBytes, 4, crc);
    // The envelope that such an archive lacks is arj's business; the member is read as in any
    // other archive, and arj, which would wait seconds over the envelope, is never started.
    addArchive("SECURED.ARJ", secured);
    EXPECT_EQ(describe("SECURED .ARJ"), first("Packed by arj"));
    EXPECT_EQ(describe("PACKED  .ARJ"), first("Packed by arj"));
    EXPECT_TRUE(fake.processRunner.calls().empty());
}

TEST_F(DizExtraction, WildcardCharactersInTheArchivesOwnNameKeepTheToolsAway) {
    // Info-ZIP and ARJ would take "[" as a pattern and could open another archive.
    for (const char* name : {"A[B]", "A*B", "A?B"}) {
        SCOPED_TRACE(name);
        std::string storedName = name;
        storedName.resize(8, ' ');
        addArchive(std::string(name) + ".ARJ",
                   arjArchive({arjForTool(member("FILE_ID.DIZ", "x"))}));
        EXPECT_EQ(describe(storedName + ".ARJ"), storedDescription);
        // Read in-process, such a name is as good as any.
        addArchive(std::string(name) + ".ARJ", arjArchive({member("FILE_ID.DIZ", "Read\r\n")}));
        EXPECT_EQ(describe(storedName + ".ARJ"), first("Read"));
    }
    EXPECT_TRUE(fake.processRunner.calls().empty());
}

TEST_F(DizExtraction, OnlyTheFirstTopLevelArjMemberIsTaken) {
    struct Case {
        std::string label;
        std::vector<ArjMember> members;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"top level", {member("FILE_ID.DIZ", "Top\r\n\r\nTwo\r\n")}, first("Top") + more("Two")},
        {"lower-case member", {member("file_id.diz", "lower\r\n")}, first("lower")},
        {"folder first, then the top",
         {member("DOCS/FILE_ID.DIZ", "nested\r\n"), member("FILE_ID.DIZ", "top\r\n")},
         first("top")},
        {"top first, then the folder",
         {member("FILE_ID.DIZ", "top\r\n"), member("DOCS/FILE_ID.DIZ", "nested\r\n")},
         first("top")},
        {"only in a folder", {member("DOCS/FILE_ID.DIZ", "nested\r\n")}, storedDescription},
        {"the first of two with one name",
         {member("FILE_ID.DIZ", "first\r\n"), member("FILE_ID.DIZ", "second\r\n")},
         first("first")},
        {"empty", {member("FILE_ID.DIZ", "")}, first("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        addArchive("TEST.ARJ", arjArchive(c.members));
        EXPECT_EQ(describe("TEST    .ARJ"), c.expected);
    }
    // A member whose data fails its CRC is not taken.
    std::string damaged = arjArchive({member("FILE_ID.DIZ", "Damaged data\r\n")});
    damaged[damaged.find("Damaged")] = 'F';
    addArchive("TEST.ARJ", damaged);
    EXPECT_EQ(describe("TEST    .ARJ"), storedDescription);
    EXPECT_TRUE(fake.processRunner.calls().empty());
}

TEST_F(DizExtraction, ArchivesMadeByTheInstalledArchivers) {
    const std::optional<std::string> zip = installed("zip");
    const std::optional<std::string> arj = installed("arj");
    if (!zip || !arj) {
        GTEST_SKIP() << "zip or arj is not installed";
    }
    runner.useReal = true;
    const std::string source = dir.file("SOURCE");
    writeFile(source + "/FILE_ID.DIZ", "Packed by the archiver\r\n\r\n   \r\n" +
                                           std::string(60, 'w') +
                                           "\r\nEnd\x1A"
                                           "after\r\n");
    writeFile(source + "/README.TXT", std::string(5000, 'r'));
    // The DIZ is read-only, as archives made on DOS often give it.
    ::chmod((source + "/FILE_ID.DIZ").c_str(), 0444);
    // Deflated, then with ZIP64 records, then with the sizes in data descriptors behind the data.
    for (const auto& [archive, option] : {std::pair{"DEFL.ZIP", "-9"}, std::pair{"WIDE.ZIP", "-fz"},
                                          std::pair{"STREAM.ZIP", "-fd"}}) {
        ASSERT_EQ(runProgram(
                      *zip, {"-q", option, filesDir() + "/" + archive, "README.TXT", "FILE_ID.DIZ"},
                      source)
                      .exitCode,
                  0);
    }
    ASSERT_EQ(runProgram(
                  *arj, {"a", "-y", "-m1", filesDir() + "/PACKED.ARJ", "README.TXT", "FILE_ID.DIZ"},
                  source)
                  .exitCode,
              0);
    const std::string expected =
        first("Packed by the archiver") + more("   ") + more(std::string(46, 'w')) + more("End");
    EXPECT_EQ(describe("DEFL    .ZIP"), expected);
    EXPECT_EQ(describe("WIDE    .ZIP"), expected);
    EXPECT_EQ(describe("STREAM  .ZIP"), expected);
    EXPECT_EQ(describe("PACKED  .ARJ"), expected);
}

TEST_F(DizExtraction, OldZipMethodsGoToUnzip) {
    VEXLIN_NEED_CORPUS();
    if (!installed("unzip")) {
        GTEST_SKIP() << "unzip is not installed";
    }
    runner.useReal = true;
    // The corpus's old-method archives hold a text without line ends; renamed, it is a DIZ.
    const std::string hamlet = first("The play of Hamlet is above all others the mos");
    struct Case {
        std::string archive;
        std::string expected;
    };
    const Case cases[] = {
        {"SHRINK.ZIP", hamlet},
        {"IMPLODE.ZIP", hamlet},
        // Info-ZIP does not decode Reduce either.
        {"REDUCE.ZIP", storedDescription},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const ZipMember old = copiedZipMember(readFile(corpusFile(c.archive)), "file_id.diz");
        addArchive("OLD.ZIP", zipArchive({member("README.TXT", "r"), old}));
        EXPECT_EQ(describe("OLD     .ZIP"), c.expected);
    }
    // Options in the UNZIP variable neither change the text nor send it elsewhere.
    addArchive("OLD.ZIP",
               zipArchive({copiedZipMember(readFile(corpusFile("SHRINK.ZIP")), "FILE_ID.DIZ")}));
    ::setenv("UNZIP", "-aa -L -C", 1);
    EXPECT_EQ(describe("OLD     .ZIP"), hamlet);
    ::setenv("UNZIP", ("-d " + dir.file("ELSEWHERE")).c_str(), 1);
    EXPECT_EQ(describe("OLD     .ZIP"), storedDescription);
    ::unsetenv("UNZIP");
    EXPECT_FALSE(std::filesystem::exists(dir.file("ELSEWHERE")));
    // A member the tool cannot check is not taken: the same data under a wrong CRC, which
    // unzip reports with exit code 2.
    ZipMember damaged = copiedZipMember(readFile(corpusFile("SHRINK.ZIP")), "FILE_ID.DIZ");
    damaged.crc ^= 1;
    addArchive("OLD.ZIP", zipArchive({damaged}));
    EXPECT_EQ(describe("OLD     .ZIP"), storedDescription);
    // Bytes in front of the archive, as a self-extractor's stub leaves them, are only a
    // warning to unzip (exit code 1): what it extracts is sound, as in-process.
    const std::string shrunk =
        zipArchive({copiedZipMember(readFile(corpusFile("SHRINK.ZIP")), "FILE_ID.DIZ")});
    addArchive("OLD.ZIP", std::string(100, 'x') + shrunk);
    EXPECT_EQ(describe("OLD     .ZIP"), hamlet);
    addArchive("OLD.ZIP", std::string(100, 'x') + zipArchive({damaged}));
    EXPECT_EQ(describe("OLD     .ZIP"), storedDescription);
}

TEST_F(DizExtraction, CorpusArchives) {
    VEXLIN_NEED_CORPUS();
    runner.useReal = true;
    const auto synthetic = [](const std::string& title) {
        std::string padded = title;
        padded.resize(29, ' ');
        return first(boxTop) + more("\xBA " + padded + "\xBA") + more(boxBottom) +
               more("Synthetic test archive for listing tests.") +
               more("This line is deliberately longer than forty-si") + more("     ") +
               more("Last line (" + title + ")");
    };
    const auto fourteenLines = [](const std::string& name) {
        std::string text;
        for (int line = 1; line <= 14; ++line) {
            const std::string number = (line < 10 ? "0" : "") + std::to_string(line);
            const std::string content = name + " line " + number + " of a compressible description";
            text += line == 1 ? first(content) : more(content);
        }
        return text;
    };
    struct Case {
        std::string archive;
        std::string storedName;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"SYSTORE.ZIP", "SYSTORE .ZIP", synthetic("SYSTORE stored")},
        {"SYDEFL.ZIP", "SYDEFL  .ZIP", synthetic("SYDEFL deflate")},
        {"SYRDONLY.ZIP", "SYRDONLY.ZIP", synthetic("SYRDONLY read-only")},
        {"SYLOWER.ZIP", "SYLOWER .ZIP", synthetic("SYLOWER lower-case name")},
        {"SYEMPTY.ZIP", "SYEMPTY .ZIP", first("")},
        {"SYCTRLZ.ZIP", "SYCTRLZ .ZIP",
         first("Text before the Ctrl-Z byte") + more("second line, then EOF mark:")},
        {"SYSUBDIR.ZIP", "SYSUBDIR.ZIP", storedDescription},
        {"SYNODIZ.ZIP", "SYNODIZ .ZIP", storedDescription},
        {"SHRINK.ZIP", "SHRINK  .ZIP", storedDescription},
        {"HAP10.ZIP", "HAP10   .ZIP",
         first("HSC AdLib Player v1.0 Plays your HSC-files. ") +
             more("(5 example files are included!) FreeWare!")},
        {"SYLH5L1.LZH", "SYLH5L1 .LZH", fourteenLines("SYLH5L1")},
        {"SYLH0L0.LZH", "SYLH0L0 .LZH", synthetic("SYLH0L0 stored level 0")},
        {"TRUNC.LZH", "TRUNC   .LZH", storedDescription},
        {"L255LH5.LZH", "L255LH5 .LZH", storedDescription},
        {"SYARJM1.ARJ", "SYARJM1 .ARJ", fourteenLines("SYARJM1")},
        {"SYARJRO.ARJ", "SYARJRO .ARJ", synthetic("SYARJRO read-only")},
        {"BLA.ARJ", "BLA     .ARJ", storedDescription},
        {"ARJMETH1.ARJ", "ARJMETH1.ARJ", storedDescription},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        std::filesystem::copy_file(corpusFile(c.archive), filesDir() + "/" + c.archive,
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(describe(c.storedName), c.expected);
    }
}

TEST_F(DizExtraction, LhaMembersReadInProcess) {
    runner.useReal = true;
    const std::vector<LhaCase> cases = {
        {"stored member",
         {{"README.TXT", "readme\r\n"}, {"FILE_ID.DIZ", "Stored LHA\r\n\r\nTwo\r\n"}},
         first("Stored LHA") + more("Two")},
        {"only in a folder",
         {{"DOCS\\FILE_ID.DIZ", "nested\r\n", LhaMethod::LarcLiterals}},
         storedDescription},
        {"stored member that fails its CRC",
         {{"FILE_ID.DIZ", "damaged\r\n", LhaMethod::Stored, true}},
         storedDescription},
    };
    expectLhaDescriptions(cases);
}

TEST_F(DizExtraction, LhaMembersDecodedByLhasa) {
    if (!installed("lhasa")) {
        GTEST_SKIP() << "lhasa is not installed";
    }
    runner.useReal = true;
    const std::vector<LhaCase> cases = {
        {"LArc member",
         {{"README.TXT", "readme\r\n", LhaMethod::LarcLiterals},
          {"FILE_ID.DIZ", "LArc description line\r\nsecond line\r\n", LhaMethod::LarcLiterals}},
         first("LArc description line") + more("second line")},
        {"LArc member in lower case",
         {{"file_id.diz", "lower\r\n", LhaMethod::LarcLiterals}},
         first("lower")},
        {"LArc member that fails its CRC",
         {{"FILE_ID.DIZ", "damaged\r\n", LhaMethod::LarcLiterals, true}},
         storedDescription},
    };
    expectLhaDescriptions(cases);
}

TEST_F(DizExtraction, LhasaIsAskedForTheStoredNameAndItsLowerCaseForm) {
    // The archive is handed over by a link in the work directory, as to every tool.
    std::string linkTarget;
    fake.processRunner.setAction([&](const ProcessCall&) {
        std::error_code error;
        linkTarget = std::filesystem::read_symlink(workDir() + "/ARCHIVE.ARJ", error).string();
    });
    addArchive("TEST.LZH", lhaArchive({{"FILE_ID.DIZ", "x\r\n", LhaMethod::LarcLiterals}}));
    describe("TEST    .LZH");
    EXPECT_EQ(linkTarget, filesDir() + "/TEST.LZH");
    addArchive("TEST.LZH", lhaArchive({{"file_id.diz", "x\r\n", LhaMethod::LarcLiterals}}));
    describe("TEST    .LZH");
    ASSERT_EQ(fake.processRunner.calls().size(), 2u);
    EXPECT_EQ(
        fake.processRunner.calls()[0].arguments,
        (std::vector<std::string>{"lhasa", "efq", "ARCHIVE.ARJ", "FILE_ID.DIZ", "file_id.diz"}));
    EXPECT_EQ(fake.processRunner.calls()[1].arguments,
              (std::vector<std::string>{"lhasa", "efq", "ARCHIVE.ARJ", "file_id.diz"}));
    EXPECT_EQ(fake.processRunner.calls()[0].workingDirectory, workDir());
}

TEST_F(DizExtraction, UnzipIsAskedForTheStoredMemberOnly) {
    ZipMember shrunk = member("File_Id.Diz", "x");
    shrunk.method = 1; // shrink, which libarchive does not decode
    addArchive("OLD.ZIP", zipArchive({shrunk}));
    std::string linkTarget;
    fake.processRunner.setAction([&](const ProcessCall&) {
        std::error_code error;
        linkTarget = std::filesystem::read_symlink(workDir() + "/ARCHIVE.ARJ", error).string();
    });
    describe("OLD     .ZIP");
    EXPECT_EQ(linkTarget, filesDir() + "/OLD.ZIP");
    ASSERT_EQ(fake.processRunner.calls().size(), 1u);
    EXPECT_EQ(fake.processRunner.calls()[0].arguments,
              (std::vector<std::string>{"unzip", "-o", "-j", "-qq", "---a--L--C", "-d", workDir(),
                                        "ARCHIVE.ARJ", "File_Id.Diz"}));
    EXPECT_EQ(fake.processRunner.calls()[0].workingDirectory, workDir());
    // unzip's warning of bytes in front of the archive, exit code 1, is a good end.
    EXPECT_EQ(fake.processRunner.calls()[0].limits.highestGoodExitCode, 1);
}

TEST_F(DizExtraction, OfflineArchiveIsNeverOpened) {
    addArchive("TEST.ARJ", arjArchive({member("FILE_ID.DIZ", "x")}));
    context.entry = EntryBytes().name("TEST.ARJ").flags(0x02).description("offline").record();
    ASSERT_FALSE(descriptionArchive(context.entry).has_value());
    writeListingEntry(context, context.entry, *context.listing);
    EXPECT_NE(listingText().find("|07offline\r\n"), std::string::npos);
    EXPECT_TRUE(fake.processRunner.calls().empty());
}

} // namespace
} // namespace vexlin
