#include "platform/posix/posix_file_system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/interrupt_state.h"
#include "platform/posix_test_helpers.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using testing_posix::hostEntryExists;
using testing_posix::readHostFile;
using testing_posix::ScopedCurrentDirectory;

mode_t permissionBits(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

/// A small tree with names in mixed case, current while the test runs.
/// Makes writes past 1,000 bytes fail with EFBIG instead of raising SIGXFSZ. For a child of a
/// death test only: the limit must never reach the test process itself.
void limitFileSizeTo1000Bytes() {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &limit);
}

class PosixDosTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(dir.file("Data").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dir.file("Data/Sub").c_str(), 0755), 0);
        writeFile(dir.file("Data/LIST.3"), "old listing\r\n");
        writeFile(dir.file("Data/Sub/FILE.DIZ"), "diz");
        // Two names that are equal ignoring case: "README.txt" sorts first ('E' < 'e').
        writeFile(dir.file("Data/ReadMe.TXT"), "second");
        writeFile(dir.file("Data/README.txt"), "first");
        ASSERT_EQ(symlink("Data", dir.file("LinkDir").c_str()), 0);
    }

    TempDir dir;
    ScopedCurrentDirectory current{dir.path()};
    PosixFileSystem fileSystem;
};

TEST_F(PosixDosTreeTest, HostPathMatchesComponentsCaseBlindAndKeepsAMissingTail) {
    struct Case {
        std::string_view dosPath;
        std::string_view expected;
    };
    const Case cases[] = {
        {"data\\list.3", "Data/LIST.3"},
        {"DATA/Sub\\file.diz", "Data/Sub/FILE.DIZ"},
        {"Data/LIST.3", "Data/LIST.3"},
        {"data\\readme.txt", "Data/README.txt"},
        {"data\\ReadMe.TXT", "Data/ReadMe.TXT"},
        {"data\\NEW.TXT", "Data/NEW.TXT"},
        {"data\\missing\\list.3", "Data/missing/list.3"},
        {"nothing\\sub\\file.diz", "nothing/sub/file.diz"},
        {"data\\list.3\\inner", "Data/LIST.3/inner"},
        {"data\\.\\..\\data\\sub\\file.diz", "Data/./../Data/Sub/FILE.DIZ"},
        {"data\\\\list.3", "Data/LIST.3"},
        {"data\\", "Data/"},
        {"data\\sub\\", "Data/Sub/"},
        {"linkdir\\list.3", "LinkDir/LIST.3"},
        {".\\data", "./Data"},
        {"", ""},
        // Paths that exist as written, or lack only their last component, or neither.
        {"Data\\Sub\\FILE.DIZ", "Data/Sub/FILE.DIZ"},
        {"Data\\Sub\\file.diz", "Data/Sub/FILE.DIZ"},
        {"Data\\Sub\\NEW.DIZ", "Data/Sub/NEW.DIZ"},
        {"Data\\Sub\\..", "Data/Sub/.."},
        {"data\\sub\\..", "Data/Sub/.."},
        {"Data\\missing\\..", "Data/missing/.."},
        {"Data\\LIST.3\\", "Data/LIST.3/"},
        {"data\\list.3\\", "Data/LIST.3/"},
        {"Data\\LIST.3\\inner", "Data/LIST.3/inner"},
        {"LinkDir\\sub\\file.diz", "LinkDir/Sub/FILE.DIZ"},
        {"Data", "Data"},
        {"DATA", "Data"},
        {"NEW", "NEW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dosPath);
        EXPECT_EQ(fileSystem.hostPath(c.dosPath), c.expected);
    }
}

TEST_F(PosixDosTreeTest, AbsolutePathsStayAbsolute) {
    // The temporary root exists as written; only the components below it are matched.
    EXPECT_EQ(fileSystem.hostPath(dir.path() + "\\DATA\\list.3"), dir.file("Data/LIST.3"));
    EXPECT_EQ(fileSystem.hostPath(dir.path() + "/data/sub/missing.txt"),
              dir.file("Data/Sub/missing.txt"));
}

TEST_F(PosixDosTreeTest, CurrentDirectoryIsTheAbsoluteStartDirectory) {
    char buffer[4096] = {};
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    EXPECT_EQ(fileSystem.currentDirectory(), std::string(buffer));
    EXPECT_EQ(fileSystem.currentDirectory().front(), '/');
}

TEST_F(PosixDosTreeTest, CreatingInAnotherCaseReplacesTheExistingFile) {
    auto file = fileSystem.createReplacing("data\\list.3", "data\\list.tmp");
    ASSERT_NE(file, nullptr);
    file->write("new listing\r\n");
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(readHostFile(dir.file("Data/LIST.3")), "new listing\r\n");
    EXPECT_FALSE(hostEntryExists(dir.file("Data/list.3")));
    EXPECT_FALSE(hostEntryExists(dir.file("Data/list.tmp")));
}

TEST_F(PosixDosTreeTest, DirectoryOperationsFollowTheSameLookup) {
    EXPECT_FALSE(fileSystem.makeDirectory("DATA\\SUB"));
    EXPECT_TRUE(fileSystem.isDirectory("data\\sub"));
    EXPECT_TRUE(fileSystem.isDirectory(""));
    EXPECT_FALSE(fileSystem.isDirectory("data\\list.3"));
    EXPECT_TRUE(fileSystem.makeDirectory("data\\VX.$$$"));
    EXPECT_TRUE(hostEntryExists(dir.file("Data/VX.$$$")));
    EXPECT_EQ(permissionBits(dir.file("Data/VX.$$$")) & 0700, 0700);
    EXPECT_TRUE(fileSystem.removeDirectory("DATA\\vx.$$$"));
    EXPECT_FALSE(hostEntryExists(dir.file("Data/VX.$$$")));
    EXPECT_FALSE(fileSystem.removeDirectory("data\\sub")); // not empty
}

TEST_F(PosixDosTreeTest, PathsHoldingANulByteNameNoFile) {
    // Cut at the NUL, each of these would name an existing entry.
    using namespace std::string_literals;
    const std::string listing = "data\\list.3\0junk"s;
    const std::string folder = "data\0"s;
    EXPECT_EQ(fileSystem.openRecordFile(listing, 1), nullptr);
    EXPECT_FALSE(fileSystem.readFile(listing, 100));
    EXPECT_EQ(fileSystem.openAppend(listing), nullptr);
    EXPECT_FALSE(fileSystem.modificationDate(listing));
    EXPECT_EQ(fileSystem.createReplacing(listing, "data\\list.tmp"), nullptr);
    EXPECT_FALSE(fileSystem.removeFile(listing));
    EXPECT_FALSE(fileSystem.isDirectory(folder));
    EXPECT_FALSE(fileSystem.removeDirectory("data\\sub\0"s));
    EXPECT_EQ(fileSystem.lockDirectory(folder), nullptr);
    EXPECT_EQ(readHostFile(dir.file("Data/LIST.3")), "old listing\r\n");
    EXPECT_TRUE(hostEntryExists(dir.file("Data/Sub")));
}

TEST_F(PosixDosTreeTest, RemoveFileDeletesReadOnlyFilesButNeverDirectories) {
    ASSERT_EQ(chmod(dir.file("Data/Sub/FILE.DIZ").c_str(), 0444), 0);
    EXPECT_TRUE(fileSystem.removeFile("data\\sub\\file.diz"));
    EXPECT_FALSE(hostEntryExists(dir.file("Data/Sub/FILE.DIZ")));
    EXPECT_FALSE(fileSystem.removeFile("data\\sub"));
    EXPECT_TRUE(hostEntryExists(dir.file("Data/Sub")));
    EXPECT_FALSE(fileSystem.removeFile("data\\sub\\file.diz"));
    EXPECT_FALSE(fileSystem.removeFile(""));
    // A trailing separator names a directory, which a file is not.
    EXPECT_FALSE(fileSystem.removeFile("Data\\LIST.3\\"));
    EXPECT_TRUE(hostEntryExists(dir.file("Data/LIST.3")));
    // A link goes, its target stays.
    ASSERT_EQ(symlink("LIST.3", dir.file("Data/LINK").c_str()), 0);
    EXPECT_TRUE(fileSystem.removeFile("data\\link"));
    EXPECT_FALSE(hostEntryExists(dir.file("Data/LINK")));
    EXPECT_TRUE(hostEntryExists(dir.file("Data/LIST.3")));
}

TEST_F(PosixDosTreeTest, OwnDirectoryIsRemovedOnlyWhenItIsARealDirectory) {
    // Another folder holding files of the names the program removes from its own.
    writeFile(dir.file("Other/FILE_ID.DIZ"), "keep");
    writeFile(dir.file("Other/ARCHIVE.ARJ"), "keep");
    const std::string_view names[] = {"FILE_ID.DIZ", "ARCHIVE.ARJ"};
    const std::vector<std::string> dataAlone = {"LIST.3", "README.txt", "ReadMe.TXT", "Sub/",
                                                "Sub/FILE.DIZ"};
    const auto with = [&](std::initializer_list<std::string> more) {
        std::vector<std::string> entries = dataAlone;
        entries.insert(entries.end(), more);
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const auto linkAt = [&](const std::string& name, const std::string& target) {
        ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0);
    };
    struct Case {
        std::string label;
        std::function<void()> make;
        OwnDirectoryRemoval expected;
        std::vector<std::string> left; ///< what Data holds afterwards
    };
    const Case cases[] = {
        {"nothing there", [] {}, OwnDirectoryRemoval::Absent, dataAlone},
        {"a directory with the files in any case and a link to outside",
         [&] {
             writeFile(dir.file("Data/VX.$$$/FILE_ID.DIZ"), "x");
             writeFile(dir.file("Data/VX.$$$/file_id.diz"), "x");
             linkAt("Data/VX.$$$/ARCHIVE.ARJ", dir.file("Other/ARCHIVE.ARJ"));
         },
         OwnDirectoryRemoval::Removed, dataAlone},
        {"a directory holding another file",
         [&] {
             writeFile(dir.file("Data/VX.$$$/FILE_ID.DIZ"), "x");
             writeFile(dir.file("Data/VX.$$$/OTHER.TXT"), "x");
         },
         OwnDirectoryRemoval::NotEmpty, with({"VX.$$$/", "VX.$$$/OTHER.TXT"})},
        {"a directory holding a folder of a removed name",
         [&] { std::filesystem::create_directories(dir.file("Data/VX.$$$/file_id.diz")); },
         OwnDirectoryRemoval::NotEmpty, with({"VX.$$$/", "VX.$$$/file_id.diz/"})},
        {"a link to another folder", [&] { linkAt("Data/VX.$$$", dir.file("Other")); },
         OwnDirectoryRemoval::NotADirectory, with({"VX.$$$"})},
        {"a link in another letter case", [&] { linkAt("Data/vx.$$$", dir.file("Other")); },
         OwnDirectoryRemoval::NotADirectory, with({"vx.$$$"})},
        {"a link to nothing", [&] { linkAt("Data/VX.$$$", dir.file("none")); },
         OwnDirectoryRemoval::NotADirectory, with({"VX.$$$"})},
        {"a file", [&] { writeFile(dir.file("Data/VX.$$$"), "x"); },
         OwnDirectoryRemoval::NotADirectory, with({"VX.$$$"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.make();
        EXPECT_EQ(fileSystem.removeOwnDirectory("data\\VX.$$$", names), c.expected);
        EXPECT_EQ(listFiles(dir.file("Data")), c.left);
        EXPECT_EQ(readHostFile(dir.file("Other/FILE_ID.DIZ")), "keep");
        EXPECT_EQ(readHostFile(dir.file("Other/ARCHIVE.ARJ")), "keep");
        removeTree(dir.file("Data/VX.$$$"));
        removeTree(dir.file("Data/vx.$$$"));
    }
    EXPECT_EQ(fileSystem.removeOwnDirectory("", names), OwnDirectoryRemoval::NotADirectory);
}

TEST_F(PosixDosTreeTest, ScratchFileIsNewAndNeverTakesTheNameOfAnEntry) {
    EXPECT_TRUE(fileSystem.writeScratchFile("data\\sub\\NEW.DIZ", "line\r\n"));
    EXPECT_EQ(readHostFile(dir.file("Data/Sub/NEW.DIZ")), "line\r\n");
    EXPECT_TRUE(fileSystem.writeScratchFile("data\\EMPTY.DIZ", ""));
    EXPECT_EQ(readHostFile(dir.file("Data/EMPTY.DIZ")), "");

    ASSERT_EQ(symlink("LIST.3", dir.file("Data/LINKED").c_str()), 0);
    struct Case {
        std::string_view dosPath;
        std::string_view label;
    };
    const Case refused[] = {
        {"data\\sub\\file.diz", "an existing file in another case"},
        {"Data\\Sub\\FILE.DIZ", "an existing file as written"},
        {"data\\linked", "a link"},
        {"data\\sub", "a directory"},
        {"data\\missing\\FILE.DIZ", "a missing directory"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(fileSystem.writeScratchFile(c.dosPath, "new"));
    }
    EXPECT_EQ(readHostFile(dir.file("Data/Sub/FILE.DIZ")), "diz");
    EXPECT_EQ(readHostFile(dir.file("Data/LIST.3")), "old listing\r\n");
    EXPECT_FALSE(hostEntryExists(dir.file("Data/missing")));
}

TEST_F(PosixDosTreeTest, ScratchFileThatCannotBeWrittenWholeIsRemoved) {
    // Run in a child: the file-size limit and the ignored SIGXFSZ must not touch this process.
    EXPECT_EXIT(
        {
            limitFileSizeTo1000Bytes();
            std::_Exit(fileSystem.writeScratchFile("data\\BIG.DIZ", std::string(5000, 'b')) ? 1
                                                                                            : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(hostEntryExists(dir.file("Data/BIG.DIZ")));
}

TEST_F(PosixDosTreeTest, TemporaryLinkPointsAtItsTargetUntilDestroyed) {
    const std::string target = dir.file("Data/LIST.3");
    {
        auto link = fileSystem.makeTemporaryLink("data\\ARCHIVE.ARJ", target);
        ASSERT_NE(link, nullptr);
        char pointsTo[4096] = {};
        ASSERT_GT(readlink(dir.file("Data/ARCHIVE.ARJ").c_str(), pointsTo, sizeof pointsTo - 1), 0);
        EXPECT_EQ(std::string(pointsTo), target);
        EXPECT_TRUE(interruptLinkInUse());
    }
    EXPECT_FALSE(hostEntryExists(dir.file("Data/ARCHIVE.ARJ")));
    EXPECT_FALSE(interruptLinkInUse());
    EXPECT_EQ(readHostFile(target), "old listing\r\n");

    // An entry in the way stays as it is, and so does a missing directory.
    EXPECT_EQ(fileSystem.makeTemporaryLink("data\\readme.txt", target), nullptr);
    EXPECT_EQ(readHostFile(dir.file("Data/README.txt")), "first");
    EXPECT_EQ(fileSystem.makeTemporaryLink("data\\missing\\ARCHIVE.ARJ", target), nullptr);
    EXPECT_FALSE(hostEntryExists(dir.file("Data/missing")));
    EXPECT_FALSE(interruptLinkInUse());
}

TEST_F(PosixDosTreeTest, ModificationDateIsTheLocalDateOfTheStamp) {
    std::tm local{};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&local);
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "Data/LIST.3", times, 0), 0);
    EXPECT_EQ(fileSystem.modificationDate("data\\list.3"), (CalendarDate{2021, 3, 4}));
    EXPECT_EQ(fileSystem.modificationDate("data\\none.txt"), std::nullopt);
}

class PosixRecordFileTest : public ::testing::Test {
protected:
    TempDir dir;
    PosixFileSystem fileSystem;
};

TEST_F(PosixRecordFileTest, ShortLastRecordIsZeroFilledAndCountsOnlyBytesRead) {
    writeFile(dir.file("ten.dat"), "ABCDEFGHIJ");
    auto file = fileSystem.openRecordFile(dir.file("ten.dat"), 4);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->wholeRecordCount(), 2);
    std::array<std::uint8_t, 4> buffer{};
    buffer.fill(0xAA);
    EXPECT_EQ(file->readNext(buffer), 4u);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{'A', 'B', 'C', 'D'}));
    EXPECT_FALSE(file->atEnd());
    EXPECT_EQ(file->readNext(buffer), 4u);
    EXPECT_FALSE(file->atEnd());
    buffer.fill(0xAA);
    EXPECT_EQ(file->readNext(buffer), 2u);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{'I', 'J', 0, 0}));
    EXPECT_TRUE(file->atEnd());
    buffer.fill(0xAA);
    EXPECT_EQ(file->readNext(buffer), 0u);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(PosixRecordFileTest, SeekAcceptsOnlyWholeRecordsAndKeepsThePositionOtherwise) {
    writeFile(dir.file("ten.dat"), "ABCDEFGHIJ");
    auto file = fileSystem.openRecordFile(dir.file("ten.dat"), 4);
    ASSERT_NE(file, nullptr);
    struct Case {
        std::int64_t index;
        bool accepted;
    };
    const Case cases[] = {
        {-1, false},
        {0, true},
        {1, true},
        {2, false}, // the short tail is not a whole record
        {std::numeric_limits<std::int64_t>::max(), false},
        {std::numeric_limits<std::int64_t>::max() / 4 + 1, false},
        {std::numeric_limits<std::int64_t>::min(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ASSERT_TRUE(file->seekRecord(1));
        EXPECT_EQ(file->seekRecord(c.index), c.accepted);
        std::array<std::uint8_t, 4> buffer{};
        file->readNext(buffer);
        const char expectedFirst = c.accepted && c.index == 0 ? 'A' : 'E';
        EXPECT_EQ(buffer[0], expectedFirst);
    }
}

/// The byte at offset of the pattern files below: no two nearby records look alike.
std::uint8_t patternByte(std::size_t offset) {
    return static_cast<std::uint8_t>((offset * 7 + offset / 251) & 0xFF);
}

/// A file of size bytes of the pattern.
void writePatternFile(const std::string& path, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(patternByte(i));
    }
    writeFile(path, bytes);
}

TEST_F(PosixRecordFileTest, RecordsReadOneByOneMatchTheFileAcrossItsWholeLength) {
    // 1,000 records of 146 bytes and a tail of 50, far more than one read brings in.
    constexpr std::size_t recordSize = 146;
    writePatternFile(dir.file("big.dat"), 1000 * recordSize + 50);
    auto file = fileSystem.openRecordFile(dir.file("big.dat"), recordSize);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->wholeRecordCount(), 1000);
    std::array<std::uint8_t, recordSize> buffer{};
    const auto expectRecord = [&](std::size_t index, std::size_t got) {
        for (std::size_t i = 0; i < recordSize; ++i) {
            const std::size_t offset = index * recordSize + i;
            const std::uint8_t expected = i < got ? patternByte(offset) : 0;
            if (buffer[i] != expected) {
                ADD_FAILURE() << "record " << index << " byte " << i;
                return;
            }
        }
    };
    for (std::size_t index = 0; index < 1000; ++index) {
        ASSERT_EQ(file->readNext(buffer), recordSize) << index;
        expectRecord(index, recordSize);
    }
    buffer.fill(0xAA);
    EXPECT_EQ(file->readNext(buffer), 50u);
    expectRecord(1000, 50);
    EXPECT_TRUE(file->atEnd());
    // Back and forth, as EXTENDED.DAT is read.
    for (const std::int64_t index : {600, 3, 449, 999, 0}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(file->seekRecord(index));
        ASSERT_EQ(file->readNext(buffer), recordSize);
        expectRecord(static_cast<std::size_t>(index), recordSize);
    }
}

TEST_F(PosixRecordFileTest, RecordsLargerThanOneReadAreReadWhole) {
    constexpr std::size_t recordSize = 70000;
    writePatternFile(dir.file("wide.dat"), 2 * recordSize + 10);
    auto file = fileSystem.openRecordFile(dir.file("wide.dat"), recordSize);
    ASSERT_NE(file, nullptr);
    std::vector<std::uint8_t> buffer(recordSize);
    for (std::size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const std::size_t expectedGot = index < 2 ? recordSize : 10;
        EXPECT_EQ(file->readNext(buffer), expectedGot);
        for (std::size_t i = 0; i < recordSize; ++i) {
            const std::uint8_t expected = i < expectedGot ? patternByte(index * recordSize + i) : 0;
            if (buffer[i] != expected) {
                ADD_FAILURE() << "byte " << i;
                break;
            }
        }
    }
}

TEST_F(PosixRecordFileTest, ReadAtReadsAnyBytesAndLeavesTheRecordPosition) {
    writeFile(dir.file("ten.dat"), "ABCDEFGHIJ");
    auto file = fileSystem.openRecordFile(dir.file("ten.dat"), 4);
    ASSERT_NE(file, nullptr);
    struct Case {
        std::uint64_t offset;
        std::size_t size;
        std::string_view expected;
    };
    const Case cases[] = {
        {0, 3, "ABC"}, {5, 4, "FGHI"}, {7, 10, "HIJ"}, {10, 4, ""}, {1000, 4, ""}, {2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<std::uint8_t> buffer(c.size, 0xAA);
        const std::size_t got = file->readAt(c.offset, buffer);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got)),
                  c.expected);
    }
    std::array<std::uint8_t, 4> record{};
    EXPECT_EQ(file->readNext(record), 4u);
    EXPECT_EQ(record, (std::array<std::uint8_t, 4>{'A', 'B', 'C', 'D'}));
}

TEST_F(PosixRecordFileTest, HugeRecordSizeHasNoWholeRecord) {
    writeFile(dir.file("ten.dat"), "ABCDEFGHIJ");
    auto file =
        fileSystem.openRecordFile(dir.file("ten.dat"), std::numeric_limits<std::size_t>::max());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->wholeRecordCount(), 0);
    EXPECT_FALSE(file->seekRecord(0));
}

TEST_F(PosixRecordFileTest, EmptyFileIsAtEndWithNoRecords) {
    writeFile(dir.file("empty.dat"), "");
    auto file = fileSystem.openRecordFile(dir.file("empty.dat"), 146);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->atEnd());
    EXPECT_EQ(file->wholeRecordCount(), 0);
    EXPECT_FALSE(file->seekRecord(0));
}

/// Reads records with readNext for as long as atEnd is false, at most limit of them; the
/// bytes read by each, in order.
std::vector<std::size_t> readUntilEnd(RecordFile& file, std::span<std::uint8_t> buffer,
                                      std::size_t limit) {
    std::vector<std::size_t> got;
    while (!file.atEnd() && got.size() < limit) {
        got.push_back(file.readNext(buffer));
    }
    return got;
}

TEST_F(PosixRecordFileTest, FileThatBecomesShorterEndsAtTheFirstRecordItNoLongerHolds) {
    // A BBS deletes records while a run reads the file: the file ends where the read comes up
    // short, the record cut in the middle is not read, and nothing loops.
    constexpr std::size_t recordSize = 146;
    constexpr std::size_t records = 1000; // past one read's window, so a later read sees the cut
    struct Case {
        std::string label;
        std::size_t readBefore; ///< records read before the file is cut
        std::uint64_t cutTo;    ///< the file's new size
        std::size_t wholeAfter; ///< the records read after the cut
    };
    const Case cases[] = {
        {"cut to nothing before the first read", 0, 0, 0},
        {"cut inside the first record", 0, 70, 0},
        {"cut inside a later record", 0, 3 * recordSize + 70, 3},
        {"cut at a record's end", 0, 3 * recordSize, 3},
        {"cut after reads, behind the window", 10, 600 * recordSize + 70, 590},
        {"cut after reads, to a record's end", 10, 600 * recordSize, 590},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("shrinks.dat");
        writePatternFile(path, records * recordSize);
        auto file = fileSystem.openRecordFile(path, recordSize);
        ASSERT_NE(file, nullptr);
        std::array<std::uint8_t, recordSize> buffer{};
        for (std::size_t index = 0; index < c.readBefore; ++index) {
            ASSERT_EQ(file->readNext(buffer), recordSize);
        }
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cutTo)), 0);

        EXPECT_EQ(readUntilEnd(*file, buffer, records + 10),
                  std::vector<std::size_t>(c.wholeAfter, recordSize));
        // The last record read is the last whole one; the cut one never reached the buffer.
        if (c.readBefore + c.wholeAfter > 0) {
            const std::size_t last = c.readBefore + c.wholeAfter - 1;
            EXPECT_EQ(buffer[0], patternByte(last * recordSize));
            EXPECT_EQ(buffer[recordSize - 1], patternByte(last * recordSize + recordSize - 1));
        }
        EXPECT_TRUE(file->atEnd());
        EXPECT_EQ(file->readNext(buffer), 0u);
        EXPECT_EQ(file->wholeRecordCount(), static_cast<std::int64_t>(c.readBefore + c.wholeAfter));
    }
}

TEST_F(PosixRecordFileTest, RecordCutAwayAfterOpenIsNotReadBySeekingEither) {
    // As EXTENDED.DAT and FBASES.DAT are read: seek, then one record.
    writeFile(dir.file("four.dat"), "AAAABBBBCCCCDDDD");
    auto file = fileSystem.openRecordFile(dir.file("four.dat"), 4);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(::truncate(dir.file("four.dat").c_str(), 10), 0);
    std::array<std::uint8_t, 4> buffer{};
    buffer.fill('x');
    ASSERT_TRUE(file->seekRecord(3));
    EXPECT_EQ(file->readNext(buffer), 0u);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{'x', 'x', 'x', 'x'}));
    // The file ends before record 3 now; what it still holds whole reads as ever.
    EXPECT_FALSE(file->seekRecord(3));
    ASSERT_TRUE(file->seekRecord(1));
    EXPECT_EQ(file->readNext(buffer), 4u);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{'B', 'B', 'B', 'B'}));
}

TEST_F(PosixRecordFileTest, OnlyExistingRegularFilesOpen) {
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    EXPECT_EQ(fileSystem.openRecordFile(dir.file("folder"), 4), nullptr);
    EXPECT_EQ(fileSystem.openRecordFile(dir.file("missing.dat"), 4), nullptr);
}

class PosixReadFileTest : public ::testing::Test {
protected:
    void SetUp() override { writeFile(dir.file("FILE_ID.DIZ"), "abcdef"); }
    TempDir dir;
    PosixFileSystem fileSystem;
};

TEST_F(PosixReadFileTest, ReadsAtMostTheLimit) {
    struct Case {
        std::size_t limit;
        std::string_view expected;
    };
    const Case cases[] = {{0, ""}, {4, "abcd"}, {6, "abcdef"}, {100, "abcdef"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(fileSystem.readFile(dir.file("file_id.diz"), c.limit), c.expected);
    }
}

TEST_F(PosixReadFileTest, ReadsPastTheFirstBufferOfALargeFile) {
    const std::string large(200000, 'x');
    writeFile(dir.file("large.txt"), large);
    EXPECT_EQ(fileSystem.readFile(dir.file("large.txt"), 150000), large.substr(0, 150000));
}

TEST_F(PosixReadFileTest, LinkedDirectoryOnTheWayIsFollowed) {
    ASSERT_EQ(symlink(dir.path().c_str(), dir.file("linked").c_str()), 0);
    EXPECT_EQ(fileSystem.readFile(dir.file("linked/FILE_ID.DIZ"), 100), "abcdef");
}

TEST_F(PosixReadFileTest, RefusesLinksFifosDirectoriesAndMissingFiles) {
    ASSERT_EQ(symlink("FILE_ID.DIZ", dir.file("link.diz").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.diz").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    for (const char* name : {"link.diz", "fifo.diz", "folder", "missing.diz"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fileSystem.readFile(dir.file(name), 100), std::nullopt);
    }
}

TEST_F(PosixReadFileTest, WholeFileIsReadWhateverItsSize) {
    struct Case {
        std::string name;
        std::size_t size;
    };
    // Up to more than the memory first made for it, and past the size for huge pages.
    const Case cases[] = {{"empty.txt", 0}, {"small.txt", 6}, {"large.txt", 3 * 1024 * 1024 + 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePatternFile(dir.file(c.name), c.size);
        const auto contents = fileSystem.readWholeFile(dir.file(c.name));
        ASSERT_NE(contents, nullptr);
        ASSERT_EQ(contents->bytes().size(), c.size);
        for (std::size_t i = 0; i < c.size; ++i) {
            if (static_cast<std::uint8_t>(contents->bytes()[i]) != patternByte(i)) {
                ADD_FAILURE() << "byte " << i;
                break;
            }
        }
    }
    EXPECT_EQ(fileSystem.readWholeFile(dir.file("file_id.diz"))->bytes(), "abcdef");
}

TEST_F(PosixReadFileTest, FileWhoseSizeSaysNothingIsReadToItsEnd) {
    // The kernel's status files are regular files of size 0 that still hold text.
    const std::optional<std::string> text =
        fileSystem.readFile("/proc/self/status", std::numeric_limits<std::size_t>::max());
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("Name:")) << *text;
    EXPECT_NE(text->find("\nPid:"), std::string::npos);
    const auto whole = fileSystem.readWholeFile("/proc/self/status");
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(whole->bytes().starts_with("Name:"));
    EXPECT_NE(whole->bytes().find("\nPid:"), std::string::npos);
}

TEST_F(PosixReadFileTest, FilesTheSysopNamesAreReadThroughLinksButOnlyWhenRegular) {
    // The listing and the external header may be links to copies kept elsewhere; the
    // extracted FILE_ID.DIZ (readFile) never is.
    ASSERT_EQ(symlink("FILE_ID.DIZ", dir.file("link.diz").c_str()), 0);
    ASSERT_EQ(symlink("link.diz", dir.file("chain.diz").c_str()), 0);
    ASSERT_EQ(symlink("missing.diz", dir.file("dangling.diz").c_str()), 0);
    ASSERT_EQ(symlink("loop.diz", dir.file("loop.diz").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo.diz").c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo.diz", dir.file("fifolink.diz").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    for (const char* name : {"link.diz", "chain.diz"}) {
        SCOPED_TRACE(name);
        const auto whole = fileSystem.readWholeFile(dir.file(name));
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(whole->bytes(), "abcdef");
        EXPECT_EQ(fileSystem.readFileThroughLinks(dir.file(name), 100), "abcdef");
    }
    for (const char* name :
         {"dangling.diz", "loop.diz", "fifo.diz", "fifolink.diz", "folder", "missing.diz"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fileSystem.readWholeFile(dir.file(name)), nullptr);
        EXPECT_EQ(fileSystem.readFileThroughLinks(dir.file(name), 100), std::nullopt);
    }
}

class PosixReplacingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("LIST.3"), "old\r\n");
        ASSERT_EQ(chmod(dir.file("LIST.3").c_str(), 0604), 0);
    }
    TempDir dir;
    PosixFileSystem fileSystem;
};

TEST_F(PosixReplacingFileTest, CommitRenamesOverTheTargetKeepingItsPermissions) {
    const std::string large(150000, 'L');
    auto file = fileSystem.createReplacing(dir.file("LIST.3"), dir.file("LIST.TMP"));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(hostEntryExists(dir.file("LIST.TMP")));
    EXPECT_EQ(readHostFile(dir.file("LIST.3")), "old\r\n");
    file->write("head\r\n");
    file->write(large);
    EXPECT_TRUE(file->commit());
    EXPECT_EQ(file->errorNumber(), 0);
    EXPECT_EQ(readHostFile(dir.file("LIST.3")), "head\r\n" + large);
    EXPECT_EQ(permissionBits(dir.file("LIST.3")), 0604);
    EXPECT_FALSE(hostEntryExists(dir.file("LIST.TMP")));
}

TEST_F(PosixReplacingFileTest, NewTargetIsCreated) {
    auto file = fileSystem.createReplacing(dir.file("NEW.3"), dir.file("NEW.TMP"));
    ASSERT_NE(file, nullptr);
    file->write("x");
    EXPECT_TRUE(file->commit());
    EXPECT_EQ(readHostFile(dir.file("NEW.3")), "x");
}

TEST_F(PosixReplacingFileTest, PiecesOfEverySizeArriveInOrder) {
    // Around the 64 KiB the writer collects, and well past the 4 MiB after which it starts the
    // disk on what it has written.
    const std::size_t sizes[] = {1,     65535, 1, 65536, 3, 70000,  0,     5 * 1024 * 1024,
                                 65534, 2,     7, 1,     1, 300000, 65536, 10};
    auto file = fileSystem.createReplacing(dir.file("LIST.3"), dir.file("LIST.TMP"));
    ASSERT_NE(file, nullptr);
    std::string expected;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string piece(sizes[i], static_cast<char>('a' + i));
        file->write(piece);
        expected += piece;
    }
    EXPECT_TRUE(file->commit());
    const std::string written = readHostFile(dir.file("LIST.3"));
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST_F(PosixReplacingFileTest, UncommittedFileLeavesTargetAndNoStagingFile) {
    {
        auto file = fileSystem.createReplacing(dir.file("LIST.3"), dir.file("LIST.TMP"));
        ASSERT_NE(file, nullptr);
        file->write(std::string(100000, 'n'));
    }
    EXPECT_EQ(readHostFile(dir.file("LIST.3")), "old\r\n");
    EXPECT_FALSE(hostEntryExists(dir.file("LIST.TMP")));
}

TEST_F(PosixReplacingFileTest, FailedRenameLeavesTargetAndNoStagingFile) {
    // A directory cannot be replaced by a file, so the last step fails.
    ASSERT_EQ(mkdir(dir.file("AREA").c_str(), 0755), 0);
    writeFile(dir.file("AREA/KEEP"), "k");
    auto file = fileSystem.createReplacing(dir.file("AREA"), dir.file("AREA.TMP"));
    ASSERT_NE(file, nullptr);
    file->write("data");
    EXPECT_FALSE(file->commit());
    EXPECT_NE(file->errorNumber(), 0);
    EXPECT_EQ(readHostFile(dir.file("AREA/KEEP")), "k");
    EXPECT_FALSE(hostEntryExists(dir.file("AREA.TMP")));
}

TEST_F(PosixReplacingFileTest, FailedWriteLeavesTargetAndNoStagingFile) {
    // Run in a child: the file-size limit and the ignored SIGXFSZ must not touch this process.
    const std::string target = dir.file("LIST.3");
    const std::string staging = dir.file("LIST.TMP");
    EXPECT_EXIT(
        {
            limitFileSizeTo1000Bytes();
            auto file = fileSystem.createReplacing(target, staging);
            if (file == nullptr) {
                std::_Exit(2);
            }
            file->write(std::string(70000, 'w'));
            file->write("tail");
            const bool committed = file->commit();
            std::_Exit(!committed && file->errorNumber() == EFBIG ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readHostFile(target), "old\r\n");
    EXPECT_FALSE(hostEntryExists(staging));
}

/// The target of a symbolic link, as written into it.
std::string linkTarget(const std::string& path) {
    char target[4096] = {};
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

TEST_F(PosixReplacingFileTest, LinkedTargetStaysALinkAndTheFileItLeadsToIsReplaced) {
    // A listing published elsewhere and linked into the listing folder.
    struct Case {
        std::string label;
        std::string linkText;  ///< what the link at LISTS/LIST.1 holds
        std::string finalFile; ///< the file that is replaced, relative to dir
    };
    const Case cases[] = {
        {"absolute link", dir.file("PUB/LIST.1"), "PUB/LIST.1"},
        {"relative link", "../PUB/LIST.1", "PUB/LIST.1"},
        {"chain of links", "../PUB/CHAIN.1", "PUB/LIST.1"},
        {"link to a file not there yet", "../PUB/NEW.1", "PUB/NEW.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(dir.file("PUB/LIST.1"), "old\r\n");
        ASSERT_EQ(symlink("LIST.1", dir.file("PUB/CHAIN.1").c_str()), 0);
        std::filesystem::create_directories(dir.file("LISTS"));
        ASSERT_EQ(symlink(c.linkText.c_str(), dir.file("LISTS/LIST.1").c_str()), 0);

        auto file = fileSystem.createReplacing(dir.file("LISTS/LIST.1"), dir.file("LISTS/1.TMP"));
        ASSERT_NE(file, nullptr);
        // Beside the file, since a rename cannot cross from one file system to another.
        EXPECT_TRUE(hostEntryExists(dir.file("PUB/1.TMP")));
        EXPECT_FALSE(hostEntryExists(dir.file("LISTS/1.TMP")));
        file->write("new\r\n");
        ASSERT_TRUE(file->commit());

        EXPECT_EQ(linkTarget(dir.file("LISTS/LIST.1")), c.linkText);
        EXPECT_EQ(linkTarget(dir.file("PUB/CHAIN.1")), "LIST.1");
        EXPECT_EQ(readHostFile(dir.file(c.finalFile)), "new\r\n");
        EXPECT_FALSE(hostEntryExists(dir.file("PUB/1.TMP")));
        EXPECT_EQ(listFiles(dir.file("LISTS")), std::vector<std::string>{"LIST.1"});
        removeTree(dir.file("LISTS"));
        removeTree(dir.file("PUB"));
    }
}

TEST_F(PosixReplacingFileTest, LinksThatLeadNowhereGiveNull) {
    ASSERT_EQ(symlink("LOOP.1", dir.file("LOOP.1").c_str()), 0);
    errno = 0;
    EXPECT_EQ(fileSystem.createReplacing(dir.file("LOOP.1"), dir.file("1.TMP")), nullptr);
    EXPECT_EQ(errno, ELOOP);
    ASSERT_EQ(symlink("none/LIST.1", dir.file("AWAY.1").c_str()), 0);
    EXPECT_EQ(fileSystem.createReplacing(dir.file("AWAY.1"), dir.file("1.TMP")), nullptr);
    EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"AWAY.1", "LIST.3", "LOOP.1"}));
}

TEST_F(PosixReplacingFileTest, StagingNameIsNeverFollowedAndALeftOverFileIsReplacedNotWritten) {
    // A file elsewhere that something at the staging name leads to: its bytes stay.
    writeFile(dir.file("elsewhere/PRECIOUS"), "precious");
    struct Case {
        std::string label;
        std::function<void()> make;
        bool created;
    };
    const std::string staging = dir.file("LIST.TMP");
    const Case cases[] = {
        {"a left-over staging file", [&] { writeFile(staging, "partial"); }, true},
        {"a hard link to another file",
         [&] { ASSERT_EQ(link(dir.file("elsewhere/PRECIOUS").c_str(), staging.c_str()), 0); },
         true},
        {"a symbolic link to another file",
         [&] { ASSERT_EQ(symlink(dir.file("elsewhere/PRECIOUS").c_str(), staging.c_str()), 0); },
         false},
        {"a symbolic link to nothing",
         [&] { ASSERT_EQ(symlink(dir.file("elsewhere/NEW").c_str(), staging.c_str()), 0); }, false},
        {"a folder", [&] { ASSERT_EQ(mkdir(staging.c_str(), 0755), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.make();
        errno = 0;
        auto file = fileSystem.createReplacing(dir.file("LIST.3"), staging);
        EXPECT_EQ(file != nullptr, c.created);
        if (file) {
            file->write("new\r\n");
            EXPECT_TRUE(file->commit());
            EXPECT_EQ(readHostFile(dir.file("LIST.3")), "new\r\n");
            EXPECT_FALSE(hostEntryExists(staging));
            writeFile(dir.file("LIST.3"), "old\r\n");
        } else {
            EXPECT_EQ(errno, EEXIST);
            EXPECT_TRUE(hostEntryExists(staging));
            EXPECT_EQ(readHostFile(dir.file("LIST.3")), "old\r\n");
            EXPECT_FALSE(interruptCleanupInUse(InterruptCleanupSlot::StagingFile));
        }
        EXPECT_EQ(readHostFile(dir.file("elsewhere/PRECIOUS")), "precious");
        EXPECT_FALSE(hostEntryExists(dir.file("elsewhere/NEW")));
        removeTree(staging);
    }
}

TEST_F(PosixReplacingFileTest, MissingStagingDirectoryGivesNull) {
    EXPECT_EQ(fileSystem.createReplacing(dir.file("LIST.3"), dir.file("none/LIST.TMP")), nullptr);
    EXPECT_FALSE(interruptCleanupInUse(InterruptCleanupSlot::StagingFile));
}

TEST_F(PosixReplacingFileTest, StagingFilesAreRegisteredForInterruptsWhileTheyExist) {
    auto first = fileSystem.createReplacing(dir.file("LIST.3"), dir.file("LIST.TMP"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(interruptCleanupInUse(InterruptCleanupSlot::StagingFile));
    EXPECT_FALSE(interruptCleanupInUse(InterruptCleanupSlot::SecondStaging));
    auto second = fileSystem.createReplacing(dir.file("OTHER"), dir.file("OTHER.TMP"));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(interruptCleanupInUse(InterruptCleanupSlot::SecondStaging));
    EXPECT_TRUE(first->commit());
    EXPECT_FALSE(interruptCleanupInUse(InterruptCleanupSlot::StagingFile));
    second.reset();
    EXPECT_FALSE(interruptCleanupInUse(InterruptCleanupSlot::SecondStaging));
}

class PosixAppendFileTest : public ::testing::Test {
protected:
    TempDir dir;
    PosixFileSystem fileSystem;
};

TEST_F(PosixAppendFileTest, AppendsToAnExistingFile) {
    writeFile(dir.file("LIST.3"), "abc");
    auto file = fileSystem.openAppend(dir.file("list.3"));
    ASSERT_NE(file, nullptr);
    file->write("de");
    file->write("f");
    EXPECT_TRUE(file->commit());
    EXPECT_EQ(readHostFile(dir.file("LIST.3")), "abcdef");
}

TEST_F(PosixAppendFileTest, UncommittedAppendKeepsWhatWasWritten) {
    writeFile(dir.file("LIST.3"), "abc");
    {
        auto file = fileSystem.openAppend(dir.file("LIST.3"));
        ASSERT_NE(file, nullptr);
        file->write("xyz");
    }
    EXPECT_EQ(readHostFile(dir.file("LIST.3")), "abcxyz");
}

TEST_F(PosixAppendFileTest, DoesNotCreateAndTakesOnlyRegularFilesWithoutWaiting) {
    EXPECT_EQ(fileSystem.openAppend(dir.file("LIST.3")), nullptr);
    EXPECT_FALSE(hostEntryExists(dir.file("LIST.3")));
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    EXPECT_EQ(fileSystem.openAppend(dir.file("folder")), nullptr);
    // A FIFO is refused at once, with or without a reader at its other end.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    EXPECT_EQ(fileSystem.openAppend(dir.file("fifo")), nullptr);
    const int reader = open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(fileSystem.openAppend(dir.file("fifo")), nullptr);
    char byte = 0;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
    // A link is followed to the file it leads to, which is what grows.
    writeFile(dir.file("real"), "r");
    ASSERT_EQ(symlink("real", dir.file("link").c_str()), 0);
    auto file = fileSystem.openAppend(dir.file("link"));
    ASSERT_NE(file, nullptr);
    file->write("+");
    EXPECT_TRUE(file->commit());
    EXPECT_EQ(readHostFile(dir.file("real")), "r+");
    ASSERT_EQ(symlink("none", dir.file("dangling").c_str()), 0);
    EXPECT_EQ(fileSystem.openAppend(dir.file("dangling")), nullptr);
    EXPECT_FALSE(hostEntryExists(dir.file("none")));
}

TEST(PosixDirectoryLockTest, LockIsExclusiveUntilReleased) {
    TempDir dir;
    PosixFileSystem fileSystem;
    const int probe = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    {
        auto lock = fileSystem.lockDirectory(dir.path());
        ASSERT_NE(lock, nullptr);
        EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
    }
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
    close(probe);
    EXPECT_EQ(fileSystem.lockDirectory(dir.file("missing")), nullptr);
}

} // namespace
} // namespace vexlin
