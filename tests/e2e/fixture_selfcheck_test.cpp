// Checks the fixture writers against bytes written out by hand, so that the tests built on them
// stand on known ground.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/bbs_writer.h"
#include "support/program_copy.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using namespace std::string_literals;

/// One expectation on a record: these bytes at this offset.
struct BytesAt {
    const char* what;
    std::string record;
    std::size_t offset;
    std::string expected;
};

/// A short string's stored form: the length byte and the characters.
std::string lengthPrefixed(const std::string& text) {
    return static_cast<char>(text.size()) + text;
}

void expectBytesAt(const std::vector<BytesAt>& cases) {
    for (const BytesAt& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.offset + c.expected.size(), c.record.size());
        EXPECT_EQ(c.record.substr(c.offset, c.expected.size()), c.expected);
    }
}

TEST(FixtureRecordBytes, EntryFieldsLieAtTheirOffsets) {
    const std::string foo = EntryBytes().name("FOO.ZIP").points(25).bytes();
    ASSERT_EQ(foo.size(), 146u);
    expectBytesAt({
        {"padded name", foo, 0, "\x0C"s + "FOO     .ZIP"},
        {"points 25", foo, 74, "\x19\x00"s},
        {"no extended record", foo, 131, "\xFF\xFF\xFF\xFF"},
        {"nothing else set", foo, 13, std::string(61, '\0')},
        {"status", foo, 135, "\x00"s},
    });
    // Everything outside the name, points and extended number stays zero.
    std::string rest = foo;
    rest.replace(0, 13, 13, '\0').replace(74, 2, 2, '\0').replace(131, 4, 4, '\0');
    EXPECT_EQ(rest, std::string(146, '\0'));

    const std::string full = EntryBytes()
                                 .storedName(" AR     .ARJ")
                                 .description("Demo")
                                 .points(-5)
                                 .uploader("Sysop")
                                 .date("12/31/99")
                                 .extended(258)
                                 .flags(6)
                                 .bytes();
    expectBytesAt({
        {"stored name as is", full, 0, "\x0C AR     .ARJ"},
        {"description", full, 13, "\x04"s + "Demo\0"s},
        {"points -5", full, 74, "\xFB\xFF"},
        {"uploader", full, 83, "\x05"s + "Sysop\0"s},
        {"date", full, 120, "\x08"s + "12/31/99"},
        {"extended 258", full, 131, "\x02\x01\x00\x00"s},
        {"status flags", full, 135, "\x06"},
        {"points 12345", EntryBytes().points(12345).bytes(), 74, "\x39\x30"},
        {"points -12345", EntryBytes().points(-12345).bytes(), 74, "\xC7\xCF"},
        {"extended 0", EntryBytes().extended(0).bytes(), 131, "\0\0\0\0"s},
    });
}

TEST(FixtureRecordBytes, DosNamesArePaddedToEightDotThree) {
    struct Case {
        std::string_view name;
        std::string_view stored;
    };
    const Case cases[] = {
        {"FOO.ZIP", "FOO     .ZIP"}, {"FOO     .ZIP", "FOO     .ZIP"}, {"README", "README  .   "},
        {"A.B", "A       .B  "},     {"12345678.EXE", "12345678.EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paddedDosName(c.name), c.stored);
    }
}

TEST(FixtureRecordBytes, SystemAreaAndExtendedFieldsLieAtTheirOffsets) {
    const std::string system = SystemBytes()
                                   .dataPath("C:\\RG\\DATA\\")
                                   .listingPath("LISTS\\")
                                   .archiverPath("C:\\ARCS\\")
                                   .bytes();
    const std::string area =
        AreaBytes().name("Games").dirBase("GAMES").filePath("C:\\FILES\\GAMES\\").flags(4).bytes();
    const std::string extended = ExtendedBytes()
                                     .lines({"one", "two", "three"})
                                     .line(3, "four")
                                     .rawLine(1, 1, "\x9D\xB3")
                                     .bytes();
    EXPECT_EQ(system.size(), 9471u);
    EXPECT_EQ(area.size(), 237u);
    EXPECT_EQ(extended.size(), 204u);
    expectBytesAt({
        {"data path", system, 0, "\x0B"s + "C:\\RG\\DATA\\"},
        {"listing path", system, 41, "\x06"s + "LISTS\\"},
        {"archiver path", system, 328, "\x08"s + "C:\\ARCS\\"},
        {"unused system bytes", system, 82, std::string(246, '\0')},
        {"area name", area, 0, "\x05"s + "Games"},
        {"dir base", area, 41, "\x05"s + "GAMES"},
        {"file path", area, 54, "\x0F"s + "C:\\FILES\\GAMES\\"},
        {"area flags", area, 163, "\x04"},
        {"line 0", extended, 0, "\x03"s + "one"},
        {"line 1 end marker", extended, 51, "\x01\x9D\xB3o"},
        {"line 2", extended, 102, "\x05"s + "three"},
        {"line 3", extended, 153, "\x04"s + "four"},
    });
}

TEST(FixtureRecordBytes, RawSettersWriteDamagedFields) {
    const std::string entry = EntryBytes()
                                  .description("abc")
                                  .rawShortString(EntryBytes::descriptionOffset, 200, "xy")
                                  .rawBytes(140, "\x01\x02")
                                  .rawByte(145, 0x7F)
                                  .bytes();
    expectBytesAt({
        {"length byte above the room", entry, 13, "\xC8xyc"},
        {"raw bytes", entry, 140, "\x01\x02"},
        {"last byte", entry, 145, "\x7F"},
    });
}

TEST(FixtureRecordBytes, TextTooLongForItsFieldFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(EntryBytes().date("12/31/1999"), "longer than its field");
    EXPECT_NONFATAL_FAILURE(EntryBytes().rawBytes(145, "ab"), "leaves the 146-byte record");
}

TEST(FixtureRecordBytes, RecordsCarryTheSameBytes) {
    const EntryBytes entry = EntryBytes().name("FOO.ZIP").points(25).date("01/02/93");
    const FileEntryRecord record = entry.record();
    EXPECT_EQ(std::string(record.bytes.begin(), record.bytes.end()), entry.bytes());
    const ExtendedBytes extended = ExtendedBytes().line(2, "x");
    const ExtendedDescRecord extendedRecord = extended.record();
    EXPECT_EQ(std::string(extendedRecord.bytes.begin(), extendedRecord.bytes.end()),
              extended.bytes());
}

TEST(FixtureConfigBytes, ConfiguredBlockHasTheDocumentedValues) {
    const std::string block = ConfigBytes::configured().bytes();
    ASSERT_EQ(block.size(), 186u);
    expectBytesAt({
        {"output name", block, 0, "\x04"s + "LIST\0"s},
        {"uploader line", block, 80, "\x01"},
        {"internal header", block, 81, "\x00"s},
        {"no header file name", block, 82, std::string(80, '\0')},
        {"item 1", block, 162, "\x02"s + "01"},
        {"item 2", block, 165, "\x02"s + "02"},
        {"item 5", block, 174, "\x02"s + "05"},
        {"item 8", block, 183, "\x02"s + "08"},
    });
    const std::string other =
        ConfigBytes().externalHeader(2).headerFileName("HEAD.TXT").color(7, "7").bytes();
    expectBytesAt({
        {"external header", other, 81, "\x02"},
        {"header file name", other, 82, "\x08"s + "HEAD.TXT"},
        {"one-character code", other, 180, "\x01"s + "7\0"s},
    });
}

TEST(FixtureBbsTree, WritesHostPathsAndPutsDirFilesByFlag) {
    TempDir dir;
    BbsTree tree(dir.path());
    const int utilities = tree.addArea("Utilities", "UTILS");
    const int games = tree.addArea("Games", "GAMES", true, "FILES/GAMES");
    EXPECT_EQ(utilities, 1);
    EXPECT_EQ(games, 2);
    EXPECT_EQ(tree.addExtended(ExtendedBytes().line(0, "first")), 0);
    EXPECT_EQ(tree.addExtended(ExtendedBytes().line(0, "second")), 1);
    tree.addEntry(utilities, EntryBytes().name("A.ZIP"));
    tree.addEntry(games, EntryBytes().name("B.ZIP").extended(1));
    tree.addEntry(games, EntryBytes().name("C.ZIP"));
    tree.addDirBytes(games, "\x03"s + "D.Z");
    tree.addAreaFile(games, "B.ZIP", "PK");
    ASSERT_TRUE(tree.write());

    EXPECT_EQ(listFiles(dir.path()),
              (std::vector<std::string>{"ARCS/", "AREA1/", "DATA/", "DATA/EXTENDED.DAT",
                                        "DATA/FBASES.DAT", "DATA/UTILS.DIR", "FILES/",
                                        "FILES/GAMES/", "FILES/GAMES/B.ZIP",
                                        "FILES/GAMES/GAMES.DIR", "LISTS/", "RENEGADE.DAT"}));
    EXPECT_EQ(tree.dirFile(games), dir.path() + "/FILES/GAMES/GAMES.DIR");
    EXPECT_EQ(tree.listingFile("LIST.2"), dir.path() + "/LISTS/LIST.2");

    const std::string dataPath = dir.path() + "/DATA/";
    const std::string system = readFile(dir.file("RENEGADE.DAT"));
    const std::string areas = readFile(dir.file("DATA/FBASES.DAT"));
    const std::string gamesDir = readFile(dir.file("FILES/GAMES/GAMES.DIR"));
    ASSERT_EQ(system.size(), 9471u);
    ASSERT_EQ(areas.size(), 2u * 237u);
    ASSERT_EQ(gamesDir.size(), 2u * 146u + 4u);
    EXPECT_EQ(readFile(dir.file("DATA/EXTENDED.DAT")).size(), 2u * 204u);
    const std::string gamesPath = dir.path() + "/FILES/GAMES/";
    expectBytesAt({
        {"data path", system, 0, lengthPrefixed(dataPath)},
        {"listing path", system, 41, lengthPrefixed(dir.path() + "/LISTS/")},
        {"archiver path", system, 328, lengthPrefixed(dir.path() + "/ARCS/")},
        {"area 1 flags", areas, 163, "\x00"s},
        {"area 2 name", areas, 237, "\x05"s + "Games"},
        {"area 2 dir base", areas, 237 + 41, "\x05"s + "GAMES"},
        {"area 2 file path", areas, 237 + 54, lengthPrefixed(gamesPath)},
        {"area 2 flags", areas, 237 + 163, "\x04"},
        {"second entry", gamesDir, 146, "\x0C"s + "C       .ZIP"},
        {"cut record", gamesDir, 292, "\x03"s + "D.Z"},
    });
}

TEST(FixtureBbsTree, DosRelativePathsUseBackslashes) {
    TempDir dir;
    BbsTree tree(dir.path(), BbsPathStyle::DosRelative);
    tree.addArea("Games", "GAMES", false, "FILES/GAMES");
    ASSERT_TRUE(tree.write());
    const std::string system = readFile(dir.file("RENEGADE.DAT"));
    const std::string areas = readFile(dir.file("DATA/FBASES.DAT"));
    expectBytesAt({
        {"data path", system, 0, "\x05"s + "DATA\\"},
        {"listing path", system, 41, "\x06"s + "LISTS\\"},
        {"archiver path", system, 328, "\x05"s + "ARCS\\"},
        {"file path", areas, 54, "\x0C"s + "FILES\\GAMES\\"},
    });
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("DATA/GAMES.DIR")));
}

TEST(FixtureBbsTree, SnapshotSeesEveryChangedOrMissingFile) {
    TempDir dir;
    BbsTree tree(dir.path());
    const int area = tree.addArea("Games", "GAMES", true);
    tree.addEntry(area, EntryBytes().name("A.ZIP"));
    tree.addAreaFile(area, "A.ZIP", "PK");
    ASSERT_TRUE(tree.write());
    const auto before = tree.snapshot();
    EXPECT_EQ(before.size(), 5u);
    EXPECT_EQ(before.at("AREA1/GAMES.DIR"), EntryBytes().name("A.ZIP").bytes());
    writeFile(dir.file("LISTS/LIST.1"), "not a BBS file");
    EXPECT_EQ(tree.snapshot(), before);

    for (const char* name :
         {"RENEGADE.DAT", "DATA/EXTENDED.DAT", "AREA1/GAMES.DIR", "AREA1/A.ZIP"}) {
        SCOPED_TRACE(name);
        const std::string original = readFile(dir.file(name));
        writeFile(dir.file(name), original + "x");
        EXPECT_NE(tree.snapshot(), before);
        std::filesystem::remove(dir.file(name));
        EXPECT_NE(tree.snapshot(), before);
        writeFile(dir.file(name), original);
        EXPECT_EQ(tree.snapshot(), before);
    }
}

TEST(FixtureTempDir, RemovesReadOnlyTreesWithoutFollowingLinks) {
    TempDir outside;
    writeFile(outside.file("keep/me.txt"), "kept");
    std::string removedPath;
    {
        TempDir dir;
        removedPath = dir.path();
        writeFile(dir.file("a/b/c.txt"), "\r\n\x1A");
        EXPECT_EQ(readFile(dir.file("a/b/c.txt")), "\r\n\x1A");
        std::filesystem::create_directory_symlink(outside.file("keep"), dir.file("link"));
        writeFile(dir.file("ro/file"), "x");
        ::chmod(dir.file("ro/file").c_str(), 0444);
        ::chmod(dir.file("ro").c_str(), 0500);
        std::filesystem::create_directory(dir.file("empty"));
        EXPECT_EQ(listFiles(dir.path()),
                  (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "empty/", "link", "ro/",
                                            "ro/file"}));
    }
    EXPECT_FALSE(std::filesystem::exists(removedPath));
    EXPECT_EQ(readFile(outside.file("keep/me.txt")), "kept");
}

TEST(FixtureProgramCopy, FindsTheZeroBlockAndRewritesOnlyIt) {
    TempDir dir;
    const std::string program = copyProgram(dir.path());
    EXPECT_EQ(std::filesystem::status(program).permissions() & std::filesystem::perms::all,
              static_cast<std::filesystem::perms>(0755));
    const std::uint64_t offset = configBlockOffset(program);
    ASSERT_NE(offset, 0u);
    const std::string original = readFile(program);
    // Whole program images are compared as a flag: a difference would not be readable.
    ASSERT_TRUE(original == readFile(VEXLIN_BINARY)) << "the copy differs from the program";
    EXPECT_EQ(original.substr(offset, 186), std::string(186, '\0'));
    EXPECT_EQ(readConfigBlock(program), std::string(186, '\0'));

    const std::string configured = ConfigBytes::configured().bytes();
    writeConfigBlock(program, configured);
    EXPECT_EQ(readConfigBlock(program), configured);
    std::string expected = original;
    expected.replace(offset, 186, configured);
    EXPECT_TRUE(readFile(program) == expected) << "bytes outside the block changed";
    std::filesystem::create_directory(dir.file("second"));
    const std::string second = copyProgram(dir.file("second"), ConfigBytes().outputName("X"));
    EXPECT_EQ(second, dir.path() + "/second/vexlin");
    EXPECT_EQ(readConfigBlock(second), ConfigBytes().outputName("X").bytes());
}

TEST(FixtureProgramCopy, RejectsAFileThatIsNotElf) {
    static TempDir dir;
    writeFile(dir.file("not-elf"), "#!/bin/sh\n");
    EXPECT_NONFATAL_FAILURE(configBlockOffset(dir.file("not-elf")), "not a 64-bit");
}

TEST(FixtureProgramRun, CapturesOutputAndExitCodes) {
    TempDir dir;
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {"/bin/echo", {"hello", "two words"}, 0, "hello two words\n"},
        {"/bin/false", {}, 1, ""},
        {"/bin/pwd", {}, 0, dir.path() + "\n"},
        {"/no/such/program", {}, 127, "runProgram: cannot execute the program\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const ProgramResult result = runProgram(c.program, c.args, dir.path());
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.output, c.output);
    }
    const ProgramResult errors = runProgram("/bin/ls", {"/no/such/file"}, dir.path());
    EXPECT_EQ(errors.exitCode, 2);
    EXPECT_NE(errors.output.find("/no/such/file"), std::string::npos) << "standard error kept";
}

TEST(FixtureProgramRun, FeedsInputAndEndsIt) {
    TempDir dir;
    // More than a pipe holds, so reading and writing must interleave.
    std::string big;
    for (int i = 0; i < 200000; ++i) {
        big += static_cast<char>(i % 251);
    }
    EXPECT_EQ(runProgram("/bin/cat", {}, dir.path(),
                         "a\r\n\x1A"
                         "b")
                  .output,
              "a\r\n\x1A"
              "b");
    EXPECT_EQ(runProgram("/bin/cat", {}, dir.path(), big).output, big);
    // A program that never reads its input must not break the test with SIGPIPE.
    EXPECT_EQ(runProgram("/bin/true", {}, dir.path(), big).exitCode, 0);
}

TEST(FixtureProgramRun, GivesAPlainEnvironmentWithAdditions) {
    TempDir dir;
    const ProgramResult result =
        runProgram("/usr/bin/env", {}, dir.path(), "", {"COMSPEC=/bin/sh", "LANG=C.UTF-8"});
    EXPECT_NE(result.output.find("LANG=C.UTF-8\n"), std::string::npos);
    EXPECT_EQ(result.output.find("LANG=C\n"), std::string::npos);
    EXPECT_NE(result.output.find("COMSPEC=/bin/sh\n"), std::string::npos);
    EXPECT_EQ(result.output.find("HOME="), std::string::npos);
}

TEST(FixtureProgramRun, KillsAProgramThatRunsTooLong) {
    static TempDir dir;
    static ProgramResult result;
    EXPECT_NONFATAL_FAILURE(result = runProgram("/bin/sleep", {"30"}, dir.path(), "", {},
                                                std::chrono::milliseconds(200)),
                            "still running");
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(result.exitCode, -1);
}

TEST(FixtureSampleBbs, WritesThreeAreasWithRelativePaths) {
    const std::string tool =
        (std::filesystem::path(VEXLIN_BINARY).parent_path() / "vexlin-sample-bbs").string();
    if (!std::filesystem::exists(tool)) {
        GTEST_SKIP() << "vexlin-sample-bbs is not built";
    }
    TempDir dir;
    const ProgramResult result = runProgram(tool, {dir.path()}, dir.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    const std::string system = readFile(dir.file("RENEGADE.DAT"));
    expectBytesAt({{"data path", system, 0, "\x05"s + "DATA\\"},
                   {"listing path", system, 41, "\x06"s + "LISTS\\"},
                   {"archiver path", system, 328, "\x05"s + "ARCS\\"}});
    const std::string areas = readFile(dir.file("DATA/FBASES.DAT"));
    ASSERT_EQ(areas.size(), 3u * 237u);
    EXPECT_EQ(areas[163], '\0');
    EXPECT_EQ(areas[237 + 163], '\x04');
    EXPECT_EQ(areas[2 * 237 + 163], '\0');
    const std::size_t entries = readFile(dir.file("DATA/UTILS.DIR")).size() +
                                readFile(dir.file("FILES/GAMES/GAMES.DIR")).size() +
                                readFile(dir.file("DATA/TEXTS.DIR")).size();
    EXPECT_EQ(entries, 12u * 146u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("DATA/GAMES.DIR")));
    EXPECT_EQ(readFile(dir.file("DATA/EXTENDED.DAT")).size() % 204u, 0u);

    // Below a regular file no folder can be made: the writer's message and exit code 1.
    writeFile(dir.file("plain"), "x");
    const ProgramResult refused = runProgram(tool, {dir.file("plain/bbs")}, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("fixture: cannot create " + dir.file("plain/bbs")),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("could not write the sample BBS"), std::string::npos)
        << refused.output;
}

} // namespace
} // namespace vexlin
