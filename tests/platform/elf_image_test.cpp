#include "platform/posix/elf_image.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

using testing_posix::hostEntryExists;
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
    EXPECT_FALSE(hostEntryExists(path + ".new"));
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
        EXPECT_FALSE(hostEntryExists(path + ".new"));
    }
    EXPECT_EQ(readHostFile(path), original.substr(0, 97) + "\x01\x02\x03");
}

TEST_F(PosixReplaceBytesInFileTest, DirectoryAtTheStagingNameFailsAndStays) {
    ASSERT_EQ(mkdir((path + ".new").c_str(), 0755), 0);
    const std::array<std::uint8_t, 1> patch = {0xEE};
    EXPECT_EQ(replaceBytesInFile(path, 0, patch), EISDIR);
    EXPECT_EQ(readHostFile(path), original);
    struct stat status {};
    ASSERT_EQ(stat((path + ".new").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
}

TEST_F(PosixReplaceBytesInFileTest, MissingFileIsReported) {
    const std::array<std::uint8_t, 1> patch = {0xEE};
    EXPECT_EQ(replaceBytesInFile(dir.file("none"), 0, patch), ENOENT);
    EXPECT_FALSE(hostEntryExists(dir.file("none.new")));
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
    EXPECT_EQ(programFile.storeBlock(elfTestZeroBlock, block), EINVAL);
}

} // namespace
} // namespace vexlin
