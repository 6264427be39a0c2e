#include "archive/byte_source.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/posix/posix_file_system.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

/// What a read at an offset gives, from a source and its bytes.
std::string readFrom(ByteSource& source, std::uint64_t offset, std::size_t count) {
    std::vector<std::uint8_t> buffer(count, 0xEE);
    const std::size_t got = source.readAt(offset, buffer);
    EXPECT_LE(got, count);
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
}

TEST(ByteSource, AFileAndABufferGiveTheSameBytesUpToTheirEnd) {
    const std::string content = "0123456789abcdef";
    const TempDir dir;
    writeFile(dir.file("ARCHIVE.BIN"), content);
    writeFile(dir.file("EMPTY.BIN"), "");
    PosixFileSystem fileSystem;
    struct Case {
        std::string label;
        std::uint64_t offset;
        std::size_t count;
        std::string expected;
    };
    const Case cases[] = {
        {"the whole", 0, 16, content},      {"a middle part", 5, 4, "5678"},
        {"across the end", 12, 10, "cdef"}, {"the last byte", 15, 1, "f"},
        {"at the end", 16, 4, ""},          {"past the end", 1000, 4, ""},
        {"nothing asked", 3, 0, ""},
    };
    const Result<std::unique_ptr<RecordFile>> file =
        fileSystem.openRecordFile(dir.file("ARCHIVE.BIN"), 1);
    ASSERT_NE(file, nullptr);
    RecordFileBytes fromFile(*file);
    MemoryBytes fromMemory(content);
    for (ByteSource* source : std::vector<ByteSource*>{&fromFile, &fromMemory}) {
        SCOPED_TRACE(source == &fromFile ? "a record file" : "a buffer");
        EXPECT_EQ(source->sizeBytes(), content.size());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(readFrom(*source, c.offset, c.count), c.expected);
        }
    }
    const Result<std::unique_ptr<RecordFile>> empty =
        fileSystem.openRecordFile(dir.file("EMPTY.BIN"), 1);
    ASSERT_NE(empty, nullptr);
    RecordFileBytes emptyFile(*empty);
    MemoryBytes emptyMemory(std::string_view{});
    for (ByteSource* source : std::vector<ByteSource*>{&emptyFile, &emptyMemory}) {
        EXPECT_EQ(source->sizeBytes(), 0u);
        EXPECT_EQ(readFrom(*source, 0, 4), "");
    }
}

} // namespace
} // namespace vexlin
