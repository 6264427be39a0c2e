#include "archive/zip_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "archive/counting_bytes.h"
#include "support/archive_builders.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using namespace test_archives;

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
        CountingBytes archive(c.bytes);
        const DizRead search = readZipDiz(archive, 1u << 20);
        EXPECT_EQ(search.outcome, DizOutcome::Found);
        EXPECT_EQ(search.bytes, "Found\r\n");
        EXPECT_LE(archive.bytesRead, c.bound);
    }
}

TEST(ZipSearch, SmallArchiveIsReadInOnePiece) {
    CountingBytes archive(zipArchive(
        {member("README.TXT", std::string(3000, 'r')), member("FILE_ID.DIZ", "Small\r\n")}));
    const DizRead search = readZipDiz(archive, 1u << 20);
    EXPECT_EQ(search.outcome, DizOutcome::Found);
    EXPECT_EQ(search.bytes, "Small\r\n");
    EXPECT_EQ(archive.reads, 1);
}

TEST(ZipSearch, TheTailReadAndTheDizExtentAreAllThatIsRead) {
    // Incompressible, so the member takes its full size in the archive.
    std::string noise;
    std::uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>(state >> 24);
    }
    const ZipMember diz = deflatedZipMember(member("FILE_ID.DIZ", "A deflated DIZ\r\n"));
    std::vector<ZipMember> many = smallMembers(150);
    many.push_back(diz);
    std::vector<ZipMember> dizFirstOfMany = smallMembers(150);
    dizFirstOfMany.insert(dizFirstOfMany.begin(), diz);
    // The member's extent: its local header, its name and its packed bytes.
    const std::uint64_t dizBytes = 30 + 11 + diz.packed->size();
    struct Case {
        std::string label;
        std::string bytes;
        int reads;
        /// The most bytes the search may read.
        std::uint64_t bound;
    };
    const Case cases[] = {
        {"the DIZ last", zipArchive({member("NOISE.BIN", noise), diz}), 1, 2048},
        // The DIZ's local header and data come in one more read of their extent.
        {"the DIZ in front", zipArchive({diz, member("NOISE.BIN", noise)}), 2,
         2048 + dizBytes + 64},
        {"an archive of fewer bytes than the tail read", zipArchive({diz}), 1, 2048},
        // A directory of 151 entries is larger than the tail: the rest of it is read a block at
        // a time, then the member.
        {"the DIZ last behind a directory larger than the tail", zipArchive(many), 3,
         2048 + 16 * 1024 + dizBytes + 64},
        {"the DIZ first of a directory larger than the tail", zipArchive(dizFirstOfMany), 3,
         2048 + 16 * 1024 + dizBytes + 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CountingBytes archive(c.bytes);
        const DizRead search = readZipDiz(archive, 1u << 20);
        EXPECT_EQ(search.outcome, DizOutcome::Found);
        EXPECT_EQ(search.bytes, "A deflated DIZ\r\n");
        EXPECT_EQ(archive.reads, c.reads);
        EXPECT_LE(archive.bytesRead, c.bound);
    }
}

TEST(ZipSearch, AFileShorterThanAnEndRecordHasNone) {
    const std::string emptyArchive = zipArchive({});
    ASSERT_EQ(emptyArchive.size(), 22u);
    struct Case {
        std::string label;
        std::string bytes;
        DizOutcome outcome;
    };
    const Case cases[] = {
        {"no bytes", "", DizOutcome::Damaged},
        {"a signature alone", "PK\x05\x06", DizOutcome::Damaged},
        {"an end record cut by a byte", emptyArchive.substr(0, 21), DizOutcome::Damaged},
        {"an end record and nothing else", emptyArchive, DizOutcome::Absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CountingBytes archive(c.bytes);
        EXPECT_EQ(readZipDiz(archive, 1u << 20).outcome, c.outcome);
        EXPECT_LE(archive.reads, 1);
    }
}

/// The archive with ZIP64 records in front of its end record, which marks its count, size and
/// offset as the ZIP64 end record's to be read; entries is the count that record gives.
std::string withZip64Records(const std::string& archive, std::uint64_t entries) {
    const std::size_t endAt = archive.size() - 22;
    const std::uint32_t directoryBytes = littleEndianAt(archive, endAt + 12, 4);
    const std::uint32_t directoryAt = littleEndianAt(archive, endAt + 16, 4);
    const auto put64 = [](std::string& out, std::uint64_t value) {
        putLittleEndian(out, static_cast<std::uint32_t>(value), 4);
        putLittleEndian(out, static_cast<std::uint32_t>(value >> 32), 4);
    };
    std::string records = "PK\x06\x06";
    put64(records, 44);              // the size of the rest of the record
    putLittleEndian(records, 45, 2); // made by
    putLittleEndian(records, 45, 2); // version needed
    putLittleEndian(records, 0, 4);  // this disk
    putLittleEndian(records, 0, 4);  // the directory's disk
    put64(records, entries);
    put64(records, entries);
    put64(records, directoryBytes);
    put64(records, directoryAt);
    records += "PK\x06\x07";
    putLittleEndian(records, 0, 4);
    put64(records, endAt);
    putLittleEndian(records, 1, 4); // disks
    std::string end = archive.substr(endAt);
    end.replace(8, 12, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12));
    return archive.substr(0, endAt) + records + end;
}

/// An archive of count members: count - 1 of one byte each, and FILE_ID.DIZ at index dizAt.
std::string archiveOf(int count, int dizAt) {
    std::vector<ZipMember> members = smallMembers(count - 1);
    members.insert(members.begin() + dizAt, member("FILE_ID.DIZ", "Found among them\r\n"));
    return zipArchive(members);
}

DizRead searchZip(const std::string& bytes) {
    MemoryBytes archive(bytes);
    return readZipDiz(archive, 1u << 20);
}

TEST(ZipSearch, ACountOf65535WithoutZip64RecordsIsTheCount) {
    // Exactly 65,535 members need no ZIP64 records: the end record's count of 0xFFFF is then
    // no marker but the count, as Python's zipfile writes it and unzip reads it.
    const std::string last = archiveOf(65535, 65534);
    ASSERT_EQ(littleEndianAt(last, last.size() - 12, 2), 0xFFFFu);
    struct Case {
        std::string label;
        std::string bytes;
        DizOutcome outcome;
    };
    const Case cases[] = {
        {"listed last", last, DizOutcome::Found},
        {"listed first", archiveOf(65535, 0), DizOutcome::Found},
        {"behind bytes in front", std::string(3000, 'x') + last, DizOutcome::Found},
        // The directory must hold that many entries.
        {"a count of 0xFFFF over two entries",
         [] {
             std::string bytes = zipArchive({member("A.TXT", "a"), member("B.TXT", "b")});
             bytes.replace(bytes.size() - 14, 4, "\xFF\xFF\xFF\xFF");
             return bytes;
         }(),
         DizOutcome::Damaged},
        {"a count of 0xFFFF on this disk only",
         [&] {
             std::string bytes = archiveOf(3, 2);
             bytes.replace(bytes.size() - 14, 2, "\xFF\xFF");
             return bytes;
         }(),
         DizOutcome::Damaged},
        // With ZIP64 records, their count decides, as before.
        {"65,535 with ZIP64 records", withZip64Records(last, 65535), DizOutcome::Found},
        {"65,536 with ZIP64 records", withZip64Records(archiveOf(65536, 65535), 65536),
         DizOutcome::Found},
        {"ZIP64 records that count one short", withZip64Records(last, 65534), DizOutcome::Absent},
        {"a ZIP64 locator without its record",
         [&] {
             std::string bytes = withZip64Records(last, 65535);
             bytes.replace(bytes.size() - 22 - 20 - 56, 4, "PK\x00\x00");
             return bytes;
         }(),
         DizOutcome::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DizRead search = searchZip(c.bytes);
        EXPECT_EQ(search.outcome, c.outcome);
        if (c.outcome == DizOutcome::Found) {
            EXPECT_EQ(search.bytes, "Found among them\r\n");
        }
    }
}

TEST(ZipSearch, UnzipReadsTheDizOf65535MembersAsTheSearchDoes) {
    const std::optional<std::string> unzip = installed("unzip");
    if (!unzip) {
        GTEST_SKIP() << "unzip is not installed";
    }
    const TempDir dir;
    for (const auto& [name, bytes] :
         {std::pair{"PLAIN.ZIP", archiveOf(65535, 65534)},
          std::pair{"WIDE.ZIP", withZip64Records(archiveOf(65535, 65534), 65535)}}) {
        SCOPED_TRACE(name);
        writeFile(dir.file(name), bytes);
        const ProgramResult result =
            runProgram(*unzip, {"-p", dir.file(name), "FILE_ID.DIZ"}, dir.path());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, "Found among them\r\n");
        EXPECT_EQ(searchZip(bytes).bytes, result.output);
    }
}

} // namespace
} // namespace vexlin
