#include "archive/archive_search.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/archive_builders.h"

namespace vexlin {
namespace {

using namespace test_archives;

/// An archive held in memory as a file of 1-byte records, counting what is read of it.
class MemoryArchive : public RecordFile {
public:
    explicit MemoryArchive(std::string bytes) : content(std::move(bytes)) {}
    std::size_t readNext(std::span<std::uint8_t>) override {
        ADD_FAILURE() << "the archive is read at offsets only";
        return 0;
    }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        ++reads;
        if (offset >= content.size()) {
            return 0;
        }
        const std::size_t count =
            std::min<std::size_t>(buffer.size(), content.size() - static_cast<std::size_t>(offset));
        std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer.begin());
        bytesRead += count;
        return count;
    }
    bool seekRecord(std::int64_t) override { return false; }
    bool atEnd() override { return true; }
    std::int64_t wholeRecordCount() override { return static_cast<std::int64_t>(content.size()); }

    std::string content;
    int reads = 0;
    std::uint64_t bytesRead = 0;
};

/// Members M0000.TXT ... of one byte each.
std::vector<ZipMember> smallMembers(int count) {
    std::vector<ZipMember> members;
    for (int i = 0; i < count; ++i) {
        members.push_back(member("M" + std::to_string(10000 + i) + ".TXT", "x"));
    }
    return members;
}

TEST(ZipSearch, ReadsOnlyTheDirectoryAndTheOneMember) {
    const std::string big(4u << 20, 'b');
    std::vector<ZipMember> members = {member("BIG.BIN", big), member("FILE_ID.DIZ", "Found\r\n")};
    const std::vector<ZipMember> many = smallMembers(3000);
    members.insert(members.end(), many.begin(), many.end());
    struct Case {
        std::string label;
        std::string bytes;
        /// The most bytes the search may read.
        std::uint64_t bound;
    };
    std::vector<std::size_t> dizListedLast;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i != 1) {
            dizListedLast.push_back(i);
        }
    }
    dizListedLast.push_back(1);
    const std::string listedFirst = zipArchive(members);
    const std::string listedLast = zipArchive(members, {dizListedLast, ""});
    // The central directory: from its offset in the end record to the end record.
    const auto directoryBytes = [](const std::string& archive) {
        return archive.size() - 22 - littleEndianAt(archive, archive.size() - 6, 4);
    };
    const Case cases[] = {
        // A block each: the end of the file, the start of the directory and the member.
        {"listed second of 3002, behind 4 MiB", listedFirst, 3 * 16 * 1024},
        // The whole directory is walked; of BIG.BIN no more than the member's block is read.
        {"listed last of 3002, behind 4 MiB", listedLast,
         directoryBytes(listedLast) + 3 * 16 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryArchive archive(c.bytes);
        const DizSearch search = searchReadableArchive(archive, ReadableFormat::Zip, 1u << 20);
        EXPECT_EQ(search.status, DizSearchStatus::Found);
        EXPECT_EQ(search.data, "Found\r\n");
        EXPECT_LE(archive.bytesRead, c.bound);
    }
}

TEST(ZipSearch, SmallArchiveIsReadInOnePiece) {
    MemoryArchive archive(zipArchive(
        {member("README.TXT", std::string(3000, 'r')), member("FILE_ID.DIZ", "Small\r\n")}));
    const DizSearch search = searchReadableArchive(archive, ReadableFormat::Zip, 1u << 20);
    EXPECT_EQ(search.status, DizSearchStatus::Found);
    EXPECT_EQ(search.data, "Small\r\n");
    EXPECT_EQ(archive.reads, 1);
}

} // namespace
} // namespace vexlin
