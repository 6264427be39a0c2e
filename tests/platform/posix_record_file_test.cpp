#include "platform/posix/posix_file_system.h"

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix_test_helpers.h"
#include "support/temp_dir.h"

// The windowed record reads (posix_record_file), reached as the program reaches them: through
// PosixFileSystem::openRecordFile.

namespace vexlin {
namespace {

using testing_posix::patternByte;
using testing_posix::writePatternFile;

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

} // namespace
} // namespace vexlin
