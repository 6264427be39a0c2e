#include "platform/posix/posix_file_system.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/posix_output_files.h"
#include "platform/posix/temporary_registry.h"
#include "platform/posix_test_helpers.h"
#include "support/temp_dir.h"

// The replacing and appending output files (posix_output_files), reached through
// PosixFileSystem::createReplacing and openAppend.

namespace vexlin {
namespace {

using testing_posix::hostEntryExists;
using testing_posix::limitFileSizeTo1000Bytes;
using testing_posix::permissionBits;
using testing_posix::readHostFile;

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
    const Result<void> committed = file->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().number, EISDIR);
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
            const Result<void> committed = file->commit();
            std::_Exit(!committed && committed.error().number == EFBIG ? 0 : 1);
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

TEST_F(PosixReplacingFileTest, LinksThatLeadNowhereFailWithTheReason) {
    ASSERT_EQ(symlink("LOOP.1", dir.file("LOOP.1").c_str()), 0);
    const Result<std::unique_ptr<OutputFile>> loop =
        fileSystem.createReplacing(dir.file("LOOP.1"), dir.file("1.TMP"));
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().number, ELOOP);
    ASSERT_EQ(symlink("none/LIST.1", dir.file("AWAY.1").c_str()), 0);
    const Result<std::unique_ptr<OutputFile>> away =
        fileSystem.createReplacing(dir.file("AWAY.1"), dir.file("1.TMP"));
    ASSERT_FALSE(away);
    EXPECT_EQ(away.error().number, ENOENT);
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
            EXPECT_EQ(heldTemporaryPlaces(), 0u);
        }
        EXPECT_EQ(readHostFile(dir.file("elsewhere/PRECIOUS")), "precious");
        EXPECT_FALSE(hostEntryExists(dir.file("elsewhere/NEW")));
        removeTree(staging);
    }
}

TEST_F(PosixReplacingFileTest, MissingStagingDirectoryGivesNull) {
    EXPECT_EQ(fileSystem.createReplacing(dir.file("LIST.3"), dir.file("none/LIST.TMP")), nullptr);
    EXPECT_EQ(heldTemporaryPlaces(), 0u);
}

TEST_F(PosixReplacingFileTest, StagingFilesAreRegisteredAsTemporariesWhileTheyExist) {
    auto first = fileSystem.createReplacing(dir.file("LIST.3"), dir.file("LIST.TMP"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(temporaryRegistered(dir.file("LIST.TMP")));
    EXPECT_FALSE(temporaryRegistered(dir.file("OTHER.TMP")));
    auto second = fileSystem.createReplacing(dir.file("OTHER"), dir.file("OTHER.TMP"));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(temporaryRegistered(dir.file("OTHER.TMP")));
    EXPECT_TRUE(first->commit());
    EXPECT_FALSE(temporaryRegistered(dir.file("LIST.TMP")));
    static_cast<void>(second.take());
    EXPECT_FALSE(temporaryRegistered(dir.file("OTHER.TMP")));
    EXPECT_FALSE(hostEntryExists(dir.file("OTHER.TMP")));
    EXPECT_EQ(heldTemporaryPlaces(), 0u);
}

/// What the stand-in for fdatasync has seen, and the error it fails with (0: it syncs).
std::atomic<int> dataSyncs{0};
std::atomic<int> dataSyncError{0};

int watchedDataSync(int fd) {
    ++dataSyncs;
    if (const int error = dataSyncError.load(); error != 0) {
        errno = error;
        return -1;
    }
    return fdatasync(fd);
}

/// Waits until a sync on the way has begun, at most ten seconds; true when one has.
bool syncOnTheWaySeen() {
    for (int waited = 0; waited < 10000 && dataSyncs.load() == 0; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return dataSyncs.load() != 0;
}

/// Writes bytes of pattern to file in pieces of 64 KiB and adds them to written.
void writePieces(OutputFile& file, std::size_t bytes, std::string& written) {
    const std::string piece(64 * 1024, static_cast<char>('a' + written.size() / 100000 % 26));
    for (std::size_t done = 0; done < bytes; done += piece.size()) {
        file.write(piece);
        written += piece;
    }
}

/// Replacing files of tens of MiB, synced on the way on a thread of their own.
class PosixSyncOnTheWayTest : public PosixReplacingFileTest {
protected:
    void SetUp() override {
        PosixReplacingFileTest::SetUp();
        dataSyncs = 0;
        dataSyncError = 0;
        useDataSync(watchedDataSync);
    }
    void TearDown() override { useDataSync(nullptr); }

    static constexpr std::size_t mebibyte = 1024 * 1024;
};

TEST_F(PosixSyncOnTheWayTest, ALargeFileIsSyncedWhileItIsWrittenAndASmallOneAtTheEndOnly) {
    std::string written;
    auto small = fileSystem.createReplacing(dir.file("LIST.3"), dir.file("LIST.TMP"));
    ASSERT_NE(small, nullptr);
    // A listing of some MiB, as that of 10,000 entries: its flushes on the way would cost more
    // than they save.
    writePieces(*small, 6 * mebibyte, written);
    EXPECT_TRUE(small->commit());
    EXPECT_EQ(dataSyncs.load(), 0);
    EXPECT_TRUE(readHostFile(dir.file("LIST.3")) == written);

    written.clear();
    auto large = fileSystem.createReplacing(dir.file("LIST.3"), dir.file("LIST.TMP"));
    ASSERT_NE(large, nullptr);
    writePieces(*large, 9 * mebibyte, written);
    EXPECT_TRUE(syncOnTheWaySeen());
    writePieces(*large, 3 * mebibyte, written);
    EXPECT_TRUE(large->commit());
    EXPECT_TRUE(readHostFile(dir.file("LIST.3")) == written);
    EXPECT_FALSE(hostEntryExists(dir.file("LIST.TMP")));
}

TEST_F(PosixSyncOnTheWayTest, ASyncOnTheWayThatFailsFailsTheCommitAndKeepsTheTarget) {
    // The system reports a lost write to one sync only: the commit's own could succeed.
    dataSyncError = EIO;
    auto file = fileSystem.createReplacing(dir.file("LIST.3"), dir.file("LIST.TMP"));
    ASSERT_NE(file, nullptr);
    std::string written;
    writePieces(*file, 9 * mebibyte, written);
    EXPECT_TRUE(syncOnTheWaySeen());
    writePieces(*file, mebibyte, written);
    const Result<void> committed = file->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().number, EIO);
    EXPECT_EQ(readHostFile(dir.file("LIST.3")), "old\r\n");
    EXPECT_FALSE(hostEntryExists(dir.file("LIST.TMP")));
}

TEST_F(PosixSyncOnTheWayTest, AnUncommittedLargeFileEndsItsSyncsAndLeavesNoStagingFile) {
    {
        auto file = fileSystem.createReplacing(dir.file("LIST.3"), dir.file("LIST.TMP"));
        ASSERT_NE(file, nullptr);
        std::string written;
        writePieces(*file, 9 * mebibyte, written);
        EXPECT_TRUE(syncOnTheWaySeen());
        writePieces(*file, 3 * mebibyte, written);
    }
    EXPECT_EQ(readHostFile(dir.file("LIST.3")), "old\r\n");
    EXPECT_FALSE(hostEntryExists(dir.file("LIST.TMP")));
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

} // namespace
} // namespace vexlin
