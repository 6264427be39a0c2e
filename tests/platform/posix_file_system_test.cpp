#include "platform/posix/posix_file_system.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1000;
            setrlimit(RLIMIT_FSIZE, &limit);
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

TEST_F(PosixAppendFileTest, DoesNotCreateAndRefusesDirectoriesAndLinks) {
    EXPECT_EQ(fileSystem.openAppend(dir.file("LIST.3")), nullptr);
    EXPECT_FALSE(hostEntryExists(dir.file("LIST.3")));
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    EXPECT_EQ(fileSystem.openAppend(dir.file("folder")), nullptr);
    writeFile(dir.file("real"), "r");
    ASSERT_EQ(symlink("real", dir.file("link").c_str()), 0);
    EXPECT_EQ(fileSystem.openAppend(dir.file("link")), nullptr);
    EXPECT_EQ(readHostFile(dir.file("real")), "r");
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
