#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_output_files.h"
#include "platform/posix_test_helpers.h"
#include "support/temp_dir.h"

// Viewed files (PosixFileSystem::viewWholeFile, posix_file_view) and the copies that replacing
// files take from them (OutputFile::appendFrom, by copy_file_range).

namespace vexlin {
namespace {

using testing_posix::hostEntryExists;
using testing_posix::readHostFile;

/// What the stand-in for copy_file_range does: the calls it saw, and how it answers.
struct CopyScript {
    /// The calls so far.
    int calls = 0;
    /// The error of every call from the call of this number (counted from 1) on; 0 for none.
    int failingFrom = 0;
    int error = 0;
    /// The most bytes one call copies (the system may copy fewer than asked).
    std::size_t mostBytes = 0;
};

CopyScript script;

ssize_t scriptedCopy(int inFd, off64_t* inOffset, int outFd, off64_t* outOffset,
                     std::size_t lengthBytes, unsigned int flags) {
    ++script.calls;
    if (script.failingFrom != 0 && script.calls >= script.failingFrom) {
        errno = script.error;
        return -1;
    }
    const std::size_t asked =
        script.mostBytes != 0 && lengthBytes > script.mostBytes ? script.mostBytes : lengthBytes;
    return copy_file_range(inFd, inOffset, outFd, outOffset, asked, flags);
}

/// A pattern of lines, some megabytes of it.
std::string patternText(std::size_t bytes) {
    std::string text;
    for (std::size_t line = 0; text.size() < bytes; ++line) {
        text += "|07line " + std::to_string(line) + std::string(line % 70, '.') + "\r\n";
    }
    text.resize(bytes);
    return text;
}

class PosixFileCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        script = CopyScript{};
        useFileRangeCopy(scriptedCopy);
        writeFile(dir.file("OLD.1"), old);
    }
    void TearDown() override { useFileRangeCopy(nullptr); }

    /// Writes head, then the range of OLD.1 from offset, then tail, through a view of OLD.1,
    /// under LIST.TMP, and commits over LIST.1.
    Result<void> copyInto(std::size_t offset, std::size_t length) {
        auto view = fileSystem.viewWholeFile(dir.file("OLD.1"));
        EXPECT_TRUE(view);
        auto file = fileSystem.createReplacing(dir.file("LIST.1"), dir.file("LIST.TMP"));
        EXPECT_TRUE(file);
        if (!view || !file) {
            return SystemError{EIO};
        }
        EXPECT_EQ(view->bytes(), old);
        file->write("head\r\n");
        file->appendFrom(*view, offset, length);
        file->write("tail\r\n");
        EXPECT_TRUE(view->unchangedSinceOpen());
        return file->commit();
    }

    const std::string old = patternText(3 * 1024 * 1024 + 77);
    TempDir dir;
    PosixFileSystem fileSystem;
};

TEST_F(PosixFileCopyTest, RangesComeFromTheFileInTheSystemInOrderWithTheWrites) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::size_t length;
        std::size_t mostBytes;
    };
    const Case cases[] = {
        {"the whole file", 0, old.size(), 0},
        {"a range in the middle", 1000, 1500000, 0},
        {"the end, in calls that copy less than asked", 65536, old.size() - 65536, 300000},
        {"nothing", 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = CopyScript{};
        script.mostBytes = c.mostBytes;
        ASSERT_TRUE(copyInto(c.offset, c.length));
        EXPECT_TRUE(readHostFile(dir.file("LIST.1")) ==
                    "head\r\n" + old.substr(c.offset, c.length) + "tail\r\n");
        EXPECT_GE(script.calls, c.length == 0 ? 0 : 1);
        EXPECT_FALSE(hostEntryExists(dir.file("LIST.TMP")));
    }
}

TEST_F(PosixFileCopyTest, RefusedCopiesAreWrittenFromTheViewAndNotTriedAgain) {
    // Across file systems, on a kernel or a file system without the call, or for files it
    // does not take.
    for (const int refusal : {EXDEV, EOPNOTSUPP, ENOSYS, EINVAL}) {
        SCOPED_TRACE(refusal);
        script = CopyScript{};
        script.failingFrom = 2;
        script.error = refusal;
        script.mostBytes = 100000;
        auto view = fileSystem.viewWholeFile(dir.file("OLD.1"));
        auto file = fileSystem.createReplacing(dir.file("LIST.1"), dir.file("LIST.TMP"));
        ASSERT_TRUE(view && file);
        file->appendFrom(*view, 10, 400000);
        file->write("|");
        file->appendFrom(*view, 500000, 200000);
        ASSERT_TRUE(file->commit());
        EXPECT_TRUE(readHostFile(dir.file("LIST.1")) ==
                    old.substr(10, 400000) + "|" + old.substr(500000, 200000));
        // The first call copied, the second was refused; the second range was written.
        EXPECT_EQ(script.calls, 2);
    }
}

TEST_F(PosixFileCopyTest, CopyThatFailsPartWayLeavesTheTargetAndNoStagingFile) {
    writeFile(dir.file("LIST.1"), "old listing\r\n");
    for (const int error : {ENOSPC, EFBIG, EIO}) {
        SCOPED_TRACE(error);
        script = CopyScript{};
        script.failingFrom = 3;
        script.error = error;
        script.mostBytes = 500000;
        const Result<void> committed = copyInto(0, old.size());
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.error().number, error);
        EXPECT_EQ(script.calls, 3);
        EXPECT_EQ(readHostFile(dir.file("LIST.1")), "old listing\r\n");
        EXPECT_FALSE(hostEntryExists(dir.file("LIST.TMP")));
    }
}

TEST_F(PosixFileCopyTest, ViewOfAFileCutShortReadsZerosAndSaysItChanged) {
    auto view = fileSystem.viewWholeFile(dir.file("OLD.1"));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->unchangedSinceOpen());
    ASSERT_EQ(truncate(dir.file("OLD.1").c_str(), 4096), 0);
    // The pages behind the new end are gone from the file: reading them raises SIGBUS, which
    // puts zero pages in their place instead of ending the process.
    const std::string_view bytes = view->bytes();
    ASSERT_EQ(bytes.size(), old.size());
    EXPECT_EQ(bytes.substr(0, 4096), std::string_view(old).substr(0, 4096));
    EXPECT_EQ(bytes.substr(8192, 100), std::string(100, '\0'));
    EXPECT_EQ(bytes.back(), '\0');
    EXPECT_FALSE(view->unchangedSinceOpen());
    // A copy of the range behind the end takes what the view holds there.
    auto file = fileSystem.createReplacing(dir.file("LIST.1"), dir.file("LIST.TMP"));
    ASSERT_TRUE(file);
    file->appendFrom(*view, 4000, 10000);
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(readHostFile(dir.file("LIST.1")),
              old.substr(4000, 96) + std::string(10000 - 96, '\0'));
}

TEST_F(PosixFileCopyTest, ViewSaysWhenTheFileWasWrittenOrGrew) {
    const auto changeBy = [&](const char* what, void (*change)(const std::string&)) {
        SCOPED_TRACE(what);
        writeFile(dir.file("OLD.1"), old);
        auto view = fileSystem.viewWholeFile(dir.file("OLD.1"));
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->unchangedSinceOpen());
        change(dir.file("OLD.1"));
        EXPECT_FALSE(view->unchangedSinceOpen());
    };
    changeBy("appended", [](const std::string& path) {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "x", 1), 1);
        close(fd);
    });
    changeBy("written in place", [](const std::string& path) {
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "X", 1, 100), 1);
        close(fd);
    });
    // Renamed over, the name leads to another file; the view keeps the bytes of its own,
    // which has lost its name (a change of its status).
    writeFile(dir.file("OLD.1"), old);
    auto view = fileSystem.viewWholeFile(dir.file("OLD.1"));
    ASSERT_TRUE(view);
    writeFile(dir.file("NEW.1"), "new");
    ASSERT_EQ(rename(dir.file("NEW.1").c_str(), dir.file("OLD.1").c_str()), 0);
    EXPECT_FALSE(view->unchangedSinceOpen());
    EXPECT_EQ(view->bytes(), old);
}

TEST_F(PosixFileCopyTest, FilesThatCannotBeMappedAreReadAsCopies) {
    // An empty file, and one of /proc, which tells no size: both are read to their end.
    writeFile(dir.file("EMPTY"), "");
    auto empty = fileSystem.viewWholeFile(dir.file("EMPTY"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bytes(), "");
    auto status = fileSystem.viewWholeFile("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->bytes().find("Name:"), std::string_view::npos);
    EXPECT_TRUE(status->unchangedSinceOpen());
    // What is no regular file fails as readWholeFile fails.
    EXPECT_FALSE(fileSystem.viewWholeFile(dir.path()));
    EXPECT_FALSE(fileSystem.viewWholeFile(dir.file("MISSING")));
}

} // namespace
} // namespace vexlin
