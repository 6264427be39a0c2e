#include "platform/posix/elf_image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/posix_program_file.h"
#include "platform/posix_test_helpers.h"
#include "support/temp_dir.h"

namespace vexlin {

// Globals at namespace scope, one loaded from the read-only segment, one from the writable one,
// and one the loader zero-fills.
extern const std::array<std::uint8_t, 24> elfTestReadOnlyBlock;
const std::array<std::uint8_t, 24> elfTestReadOnlyBlock = {
    0x56, 0x58, 0x4C, 0x4E, 0x01, 0x02, 0x03, 0x04, 0xF0, 0xE1, 0xD2, 0xC3,
    0xB4, 0xA5, 0x96, 0x87, 0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F,
};
extern std::uint8_t elfTestWritableBlock[24];
std::uint8_t elfTestWritableBlock[24] = {
    0x43, 0x46, 0x47, 0x21, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
    0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50,
};
extern std::uint8_t elfTestZeroBlock[4096];
std::uint8_t elfTestZeroBlock[4096];

namespace {

using testing_posix::readHostFile;

std::string ownProgramPath() {
    char buffer[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    EXPECT_GT(length, 0);
    return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

mode_t permissionBits(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(PosixFileOffsetOfLoadedBytes, InitialisedGlobalsAreFoundInTheProgramFile) {
    struct Case {
        const char* name;
        const std::uint8_t* bytes;
        std::size_t length;
    };
    const Case cases[] = {
        {"read-only", elfTestReadOnlyBlock.data(), elfTestReadOnlyBlock.size()},
        {"writable", elfTestWritableBlock, sizeof elfTestWritableBlock},
        {"writable tail", elfTestWritableBlock + 20, 4},
    };
    const std::string program = readHostFile(ownProgramPath());
    ASSERT_FALSE(program.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::uint64_t> offset = fileOffsetOfLoadedBytes(c.bytes, c.length);
        ASSERT_TRUE(offset.has_value());
        ASSERT_LE(*offset + c.length, program.size());
        EXPECT_EQ(program.substr(static_cast<std::size_t>(*offset), c.length),
                  std::string(reinterpret_cast<const char*>(c.bytes), c.length));
    }
}

TEST(PosixFileOffsetOfLoadedBytes, BytesNotLoadedFromTheFileHaveNoOffset) {
    const int onStack = 0;
    EXPECT_EQ(fileOffsetOfLoadedBytes(elfTestZeroBlock, sizeof elfTestZeroBlock), std::nullopt);
    EXPECT_EQ(fileOffsetOfLoadedBytes(&onStack, sizeof onStack), std::nullopt);
    EXPECT_EQ(fileOffsetOfLoadedBytes(elfTestReadOnlyBlock.data(),
                                      std::numeric_limits<std::size_t>::max() / 2),
              std::nullopt);
}

class PosixReplaceBytesInFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int value = 0; value < 100; ++value) {
            original += static_cast<char>(value);
        }
        writeFile(path, original);
        ASSERT_EQ(chmod(path.c_str(), 0751), 0);
    }
    TempDir dir;
    const std::string path = dir.file("program");
    std::string original;
};

TEST_F(PosixReplaceBytesInFileTest, PatchesExactlyTheBytesAndKeepsTheMode) {
    const std::array<std::uint8_t, 3> patch = {0xAA, 0xBB, 0xCC};
    ASSERT_EQ(replaceBytesInFile(path, 10, patch), 0);
    std::string expected = original;
    expected[10] = '\xAA';
    expected[11] = '\xBB';
    expected[12] = '\xCC';
    EXPECT_EQ(readHostFile(path), expected);
    EXPECT_EQ(permissionBits(path), 0751);
    EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"program"});
}

TEST_F(PosixReplaceBytesInFileTest, BytesUpToTheEndFitAndOnePastFails) {
    const std::array<std::uint8_t, 3> patch = {0x01, 0x02, 0x03};
    struct Case {
        std::uint64_t offset;
        int expected;
    };
    const Case cases[] = {
        {98, EINVAL},
        {100, EINVAL},
        {std::numeric_limits<std::uint64_t>::max() - 1, EINVAL},
        {97, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(replaceBytesInFile(path, c.offset, patch), c.expected);
        EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"program"});
    }
    EXPECT_EQ(readHostFile(path), original.substr(0, 97) + "\x01\x02\x03");
}

TEST_F(PosixReplaceBytesInFileTest, NothingAtTheOldFixedCopyNameIsUsedOrTouched) {
    // A second store once shared this name, and something left there stopped every store.
    ASSERT_EQ(mkdir((path + ".new").c_str(), 0755), 0);
    writeFile(dir.file("target"), "not to be written");
    ASSERT_EQ(symlink(dir.file("target").c_str(), (path + ".new-linked").c_str()), 0);
    const std::array<std::uint8_t, 1> patch = {0xEE};
    ASSERT_EQ(replaceBytesInFile(path, 0, patch), 0);
    EXPECT_EQ(readHostFile(path), "\xEE" + original.substr(1));
    EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"program", "program.new-linked",
                                                               "program.new/", "target"}));
    EXPECT_EQ(readHostFile(dir.file("target")), "not to be written");
}

TEST_F(PosixReplaceBytesInFileTest, CopiesLeftByKilledStoresGoAndLookalikesStay) {
    // Named as a store names its copy: removed.
    writeFile(path + ".new-Ab3dE9", "cut copy");
    writeFile(path + ".new-zzzzzz", "cut copy");
    // Not a copy of this file, or not a regular file: left alone.
    const std::vector<std::string> others = {"other.new-Ab3dE9",       "program.new-Ab3dE",
                                             "program.new-Ab3dE9x",    "program.new-Ab3.E9",
                                             "program.new-Ab3dE9.bak", "xprogram.new-Ab3dE9"};
    for (const std::string& name : others) {
        writeFile(dir.file(name), "keep");
    }
    ASSERT_EQ(mkdir((path + ".new-DIRDIR").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.file("other.new-Ab3dE9").c_str(), (path + ".new-LINK00").c_str()), 0);

    const std::array<std::uint8_t, 1> patch = {0xEE};
    ASSERT_EQ(replaceBytesInFile(path, 0, patch), 0);
    std::vector<std::string> expected = others;
    expected.push_back("program");
    expected.push_back("program.new-DIRDIR/");
    expected.push_back("program.new-LINK00");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listFiles(dir.path()), expected);
    EXPECT_EQ(readHostFile(dir.file("other.new-Ab3dE9")), "keep");
}

/// Holds an exclusive lock on a file, as a store in another process would.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(flock(fd, LOCK_EX), 0);
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void release() {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }

private:
    int fd = -1;
};

TEST_F(PosixReplaceBytesInFileTest, AStoreWaitsForTheLockOfAnotherStore) {
    HeldLock other(path);
    const std::array<std::uint8_t, 1> patch = {0xEE};
    std::atomic<int> result{-1};
    std::thread store([&] { result = replaceBytesInFile(path, 0, patch); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(result.load(), -1) << "the store did not wait for the lock";
    EXPECT_EQ(readHostFile(path), original);
    other.release();
    store.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(readHostFile(path), "\xEE" + original.substr(1));
}

TEST_F(PosixReplaceBytesInFileTest, AStoreThatWaitedWritesIntoTheFileThatReplacedTheOldOne) {
    HeldLock other(path);
    const std::array<std::uint8_t, 1> patch = {0xEE};
    std::atomic<int> result{-1};
    std::thread store([&] { result = replaceBytesInFile(path, 0, patch); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // What another store would do while holding its lock: rename its copy over the file.
    writeFile(dir.file("replacement"), "REPLACED");
    ASSERT_EQ(rename(dir.file("replacement").c_str(), path.c_str()), 0);
    other.release();
    store.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(readHostFile(path), "\xEE"
                                  "EPLACED");
    EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"program"});
}

TEST_F(PosixReplaceBytesInFileTest, AnotherFileIsWrittenOnlyWhenItIsTheSameApartFromTheBytes) {
    const std::array<std::uint8_t, 2> patch = {0xEE, 0xEF};
    std::string differentBlock = original;
    differentBlock[10] = 'x';
    std::string differentBefore = original;
    differentBefore[9] = 'x';
    std::string differentAfter = original;
    differentAfter[12] = 'x';
    struct Case {
        const char* what;
        std::string reference;
        int expected;
    };
    const Case cases[] = {
        {"equal", original, 0},
        {"differs only in the replaced bytes", differentBlock, 0},
        {"differs before them", differentBefore, ESTALE},
        {"differs after them", differentAfter, ESTALE},
        {"shorter", original.substr(0, 99), ESTALE},
        {"longer", original + "x", ESTALE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, original);
        writeFile(dir.file("reference"), c.reference);
        EXPECT_EQ(replaceBytesInFile(path, 10, patch, dir.file("reference")), c.expected);
        std::string expected = original;
        if (c.expected == 0) {
            expected[10] = '\xEE';
            expected[11] = '\xEF';
        }
        EXPECT_EQ(readHostFile(path), expected);
        EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"program", "reference"}));
    }
    // The file itself needs no comparison, whatever it holds.
    EXPECT_EQ(replaceBytesInFile(path, 10, patch, path), 0);
    EXPECT_EQ(replaceBytesInFile(path, 10, patch, dir.file("none")), ENOENT);
}

TEST_F(PosixReplaceBytesInFileTest, MissingFileIsReported) {
    const std::array<std::uint8_t, 1> patch = {0xEE};
    EXPECT_EQ(replaceBytesInFile(dir.file("none"), 0, patch), ENOENT);
    EXPECT_EQ(listFiles(dir.path()), std::vector<std::string>{"program"});
}

TEST_F(PosixReplaceBytesInFileTest, ReplacingTheContentsPutsANewFileInPlaceOrCreatesOne) {
    struct Case {
        const char* what;
        std::string target;
        std::optional<std::string> seen;
    };
    const Case cases[] = {
        {"replaced", path, original},
        {"created", dir.file("fresh"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A second name of the old file shows whether it was written into.
        if (c.seen) {
            ASSERT_EQ(link(path.c_str(), dir.file("old").c_str()), 0);
        }
        std::optional<std::string> seen = "not called";
        EXPECT_EQ(replaceFileContents(c.target, 0750,
                                      [&](const std::optional<std::string>& present) {
                                          seen = present;
                                          return std::optional<std::string>("new contents");
                                      }),
                  0);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(readHostFile(c.target), "new contents");
        EXPECT_EQ(permissionBits(c.target), 0750);
        if (c.seen) {
            EXPECT_EQ(readHostFile(dir.file("old")), original);
            ASSERT_EQ(unlink(dir.file("old").c_str()), 0);
        }
    }
    EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"fresh", "program"}));
}

TEST_F(PosixReplaceBytesInFileTest, ReplacingTheContentsLeavesTheFileWhenNothingIsToBeWritten) {
    ASSERT_EQ(link(path.c_str(), dir.file("old").c_str()), 0);
    EXPECT_EQ(replaceFileContents(path, 0755,
                                  [](const std::optional<std::string>&) { return std::nullopt; }),
              0);
    EXPECT_TRUE(std::filesystem::equivalent(path, dir.file("old")));
    EXPECT_EQ(permissionBits(path), 0751);

    // A folder at the path is no file to replace; nothing is made beside it.
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    bool called = false;
    EXPECT_EQ(replaceFileContents(dir.file("folder"), 0755,
                                  [&](const std::optional<std::string>&) {
                                      called = true;
                                      return std::optional<std::string>("x");
                                  }),
              EINVAL);
    EXPECT_FALSE(called);
    EXPECT_EQ(listFiles(dir.path()), (std::vector<std::string>{"folder/", "old", "program"}));
}

TEST_F(PosixReplaceBytesInFileTest, ReplacingTheContentsWaitsForAStoreAndSeesItsBytes) {
    HeldLock store(path);
    std::atomic<int> result{-1};
    std::string seen;
    std::thread install([&] {
        result = replaceFileContents(path, 0755, [&](const std::optional<std::string>& present) {
            seen = present.value_or("none");
            return std::optional<std::string>("installed");
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result.load(), -1) << "the replacement did not wait for the store's lock";
    // What the store does while holding its lock: rename its copy over the file.
    writeFile(dir.file("stored"), "STORED");
    ASSERT_EQ(rename(dir.file("stored").c_str(), path.c_str()), 0);
    store.release();
    install.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(seen, "STORED");
    EXPECT_EQ(readHostFile(path), "installed");
}

TEST(PosixProgramImagePatch, PatchingACopyOfTheProgramChangesOnlyTheBlock) {
    TempDir dir;
    const std::string copyPath = dir.file("copy");
    const std::string program = readHostFile(ownProgramPath());
    writeFile(copyPath, program);
    const std::optional<std::uint64_t> offset =
        fileOffsetOfLoadedBytes(elfTestWritableBlock, sizeof elfTestWritableBlock);
    ASSERT_TRUE(offset.has_value());
    std::array<std::uint8_t, sizeof elfTestWritableBlock> replacement{};
    replacement.fill(0x5A);
    ASSERT_EQ(replaceBytesInFile(copyPath, *offset, replacement), 0);
    std::string expected = program;
    expected.replace(static_cast<std::size_t>(*offset), replacement.size(),
                     std::string(replacement.size(), '\x5A'));
    EXPECT_TRUE(readHostFile(copyPath) == expected);
}

TEST(PosixProgramFileTest, PathIsTheRunningExecutableAndUnloadedBlocksAreRefused) {
    PosixProgramFile programFile;
    EXPECT_EQ(programFile.path(), ownProgramPath());
    const std::span<const std::uint8_t> block(elfTestZeroBlock, 16);
    const Result<void> stored = programFile.storeBlock(elfTestZeroBlock, block);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().number, EINVAL);
}

} // namespace
} // namespace vexlin
