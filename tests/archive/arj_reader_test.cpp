#include "archive/arj_reader.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "archive/arj_stream_writer.h"
#include "archive/counting_bytes.h"
#include "platform/posix/posix_file_system.h"
#include "support/temp_dir.h"

#include "support/arj_builders.h"

namespace vexlin {
namespace {

using namespace test_arj;
using test_archives::CountingBytes;

const std::string dizText = "Our description\r\nsecond line\r\n";

ArjEntry withType(ArjEntry entry, std::uint8_t fileType) {
    entry.fileType = fileType;
    return entry;
}

ArjEntry withFlags(ArjEntry entry, std::uint8_t flags) {
    entry.flags = flags;
    return entry;
}

ArjEntry inChapters(ArjEntry entry, std::uint8_t first, std::uint8_t last) {
    entry.firstChapter = first;
    entry.lastChapter = last;
    return entry;
}

const char* outcomeName(DizOutcome outcome) {
    switch (outcome) {
    case DizOutcome::Found:
        return "Found";
    case DizOutcome::Absent:
        return "Absent";
    case DizOutcome::NeedsTool:
        return "NeedsTool";
    case DizOutcome::Damaged:
        return "Damaged";
    }
    return "?";
}

/// What a read should come to.
struct Expected {
    DizOutcome outcome = DizOutcome::Absent;
    std::string_view why;
    std::string memberName;
    std::string data;
};

Expected found(std::string name, std::string data) {
    return {DizOutcome::Found, {}, std::move(name), std::move(data)};
}
Expected absent(std::string name = {}) {
    return {DizOutcome::Absent, {}, std::move(name), {}};
}
Expected damaged(std::string_view why, std::string name = {}) {
    return {DizOutcome::Damaged, why, std::move(name), {}};
}

void expectRead(const DizRead& read, const Expected& expected, int line = __builtin_LINE()) {
    SCOPED_TRACE(testing::Message() << "read at line " << line);
    EXPECT_STREQ(outcomeName(read.outcome), outcomeName(expected.outcome));
    EXPECT_EQ(read.why, expected.why);
    EXPECT_EQ(read.memberName, expected.memberName);
    EXPECT_EQ(read.bytes, expected.data);
}

TEST(ArjReader, TheFirstTopLevelDizOfTheLatestChapterIsChosen) {
    const ArjEntry diz = storedEntry("FILE_ID.DIZ", dizText);
    const ArjEntry readme = storedEntry("README.TXT", std::string(5000, 'r'));
    struct Case {
        std::string label;
        std::string archive;
        Expected expected;
    };
    const Case cases[] = {
        {"alone", arjArchiveOf({diz}), found("FILE_ID.DIZ", dizText)},
        {"behind another member, in lower case",
         arjArchiveOf({readme, storedEntry("file_id.diz", "lower")}),
         found("file_id.diz", "lower")},
        {"a text member", arjArchiveOf({withType(diz, 1)}), found("FILE_ID.DIZ", dizText)},
        {"empty", arjArchiveOf({storedEntry("FILE_ID.DIZ", "")}), found("FILE_ID.DIZ", "")},
        {"the first of two", arjArchiveOf({storedEntry("FILE_ID.DIZ", "one"), diz}),
         found("FILE_ID.DIZ", "one")},
        {"in folders only",
         arjArchiveOf(
             {storedEntry("DOCS/FILE_ID.DIZ", "x"), storedEntry("DOCS\\FILE_ID.DIZ", "y")}),
         absent()},
        {"no DIZ", arjArchiveOf({readme}), absent()},
        {"no members", arjArchiveOf({}), absent()},
        {"a folder of that name first",
         arjArchiveOf({withType(storedEntry("FILE_ID.DIZ", ""), 3), diz}), absent("FILE_ID.DIZ")},
        {"a volume label", arjArchiveOf({withType(diz, 4)}), absent("FILE_ID.DIZ")},
        {"a chapter label", arjArchiveOf({withType(diz, 5)}), absent("FILE_ID.DIZ")},
        {"a special file", arjArchiveOf({withType(diz, 6)}), absent("FILE_ID.DIZ")},
        {"the latest of three chapters",
         arjArchiveOf({inChapters(storedEntry("FILE_ID.DIZ", "one"), 1, 1),
                       inChapters(storedEntry("FILE_ID.DIZ", "two"), 2, 2),
                       inChapters(readme, 1, 3),
                       inChapters(storedEntry("FILE_ID.DIZ", "three"), 3, 3)},
                      mainHeader(0, 3)),
         found("FILE_ID.DIZ", "three")},
        {"kept from the first chapter on", arjArchiveOf({inChapters(diz, 1, 2)}, mainHeader(0, 2)),
         found("FILE_ID.DIZ", dizText)},
        {"deleted in the latest chapter",
         arjArchiveOf({inChapters(diz, 1, 2), inChapters(readme, 1, 3)}, mainHeader(0, 3)),
         absent()},
        // ARJ takes every member whose last chapter is not below the latest one.
        {"a chapter past the latest", arjArchiveOf({inChapters(diz, 4, 4)}, mainHeader(0, 3)),
         found("FILE_ID.DIZ", dizText)},
        {"a secured archive", arjArchiveOf({diz}, mainHeader(0x40)), found("FILE_ID.DIZ", dizText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectRead(readArj(c.archive), c.expected);
    }
}

TEST(ArjReader, MembersThatCannotBeReadHereAreDamagedOrNeedATool) {
    const ArjEntry diz = storedEntry("FILE_ID.DIZ", dizText);
    ArjEntry wrongCrc = diz;
    wrongCrc.crc ^= 1;
    struct Case {
        std::string label;
        ArjEntry member;
        Expected expected;
    };
    const Case cases[] = {
        {"garbled", withFlags(diz, 0x01), damaged(arj_damage::garbled, "FILE_ID.DIZ")},
        {"continued in the next volume", withFlags(diz, 0x04),
         damaged(arj_damage::otherVolume, "FILE_ID.DIZ")},
        {"continued from the last volume", withFlags(diz, 0x08),
         damaged(arj_damage::otherVolume, "FILE_ID.DIZ")},
        {"data without its CRC", wrongCrc, damaged(arj_damage::crc, "FILE_ID.DIZ")},
        // The packed bytes are the data, as arj takes them, and fail the whole text's CRC.
        {"stored bytes short of the size",
         packedEntry("FILE_ID.DIZ", 0, dizText.substr(0, 10), dizText),
         damaged(arj_damage::crc, "FILE_ID.DIZ")},
        {"names translated, backup", withFlags(diz, 0x30), found("FILE_ID.DIZ", dizText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectRead(readArj(arjArchiveOf({c.member})), c.expected);
    }
    for (const std::uint8_t method : {std::uint8_t{5}, std::uint8_t{8}, std::uint8_t{255}}) {
        SCOPED_TRACE(testing::Message() << "method " << int{method});
        const ArjMemberRead read =
            readArj(arjArchiveOf({packedEntry("File_Id.Diz", method, "packed", dizText)}));
        EXPECT_STREQ(outcomeName(read.outcome), "NeedsTool");
        EXPECT_EQ(read.memberName, "File_Id.Diz");
        EXPECT_EQ(read.method, method);
        EXPECT_FALSE(read.secured);
    }
    // A member left to a tool says whether its archive is secured, which arj checks first; the
    // reader of the table's ARJ row then leaves it to no tool.
    const std::string securedArchive =
        arjArchiveOf({packedEntry("FILE_ID.DIZ", 5, "packed", dizText)}, mainHeader(0x40));
    const ArjMemberRead secured = readArj(securedArchive);
    EXPECT_STREQ(outcomeName(secured.outcome), "NeedsTool");
    EXPECT_TRUE(secured.secured);
    MemoryBytes securedBytes(securedArchive);
    expectRead(readArjDiz(securedBytes, 1u << 20), damaged(arj_damage::secured, "FILE_ID.DIZ"));
}

TEST(ArjReader, DamagedOrCutHeadersMakeTheArchiveDamaged) {
    const std::string good =
        arjArchiveOf({storedEntry("README.TXT", "readme"), storedEntry("FILE_ID.DIZ", dizText)});
    const std::size_t dizHeader = good.find("\x60\xEA", good.find("readme"));
    const auto changed = [&](std::size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const auto headerWith = [&](std::size_t at, std::uint8_t value) {
        // A member header whose basic header has value at offset at, with its CRC made right.
        ArjEntry entry = storedEntry("FILE_ID.DIZ", dizText);
        std::string header = arjHeaderBytes(entry);
        const std::size_t basicBytes = test_archives::littleEndianAt(header, 2, 2);
        header[4 + at] = static_cast<char>(value);
        std::string crc;
        putLittleEndian(crc, crc32Of(header.substr(4, basicBytes)), 4);
        header.replace(4 + basicBytes, 4, crc);
        return arjHeaderBytes(mainHeader()) + header + entry.packed + "\x60\xEA\x00\x00";
    };
    const std::string withoutDiz = arjArchiveOf({storedEntry("README.TXT", "readme")});
    // Method 4 codes for "hi" and bytes that the decoding does not reach.
    BitWriter hi;
    hi.put(0, 1).put('h', 8).put(0, 1).put('i', 8);
    const std::string padded =
        arjArchiveOf({packedEntry("FILE_ID.DIZ", 4, hi.bytes() + std::string(20, '\0'), "hi")});
    std::string longHeader = arjHeaderBytes(mainHeader());
    longHeader += "\x60\xEA";
    putLittleEndian(longHeader, 2601, 2);
    longHeader += std::string(2605, '\0');
    std::string noNameEnd = arjHeaderBytes(mainHeader());
    {
        std::string basic = arjHeaderBytes(storedEntry("FILE_ID.DIZ", "")).substr(4, 43);
        basic.resize(basic.size() - 2); // the name's NUL and the comment go
        noNameEnd += "\x60\xEA";
        putLittleEndian(noNameEnd, static_cast<std::uint32_t>(basic.size()), 2);
        noNameEnd += basic;
        putLittleEndian(noNameEnd, crc32Of(basic), 4);
        noNameEnd += std::string(2, '\0');
    }
    struct Case {
        std::string label;
        std::string archive;
        Expected expected;
    };
    const Case cases[] = {
        {"empty file", "", damaged(arj_damage::truncated)},
        {"no ARJ id", "PK\x03\x04 and more bytes than a header", damaged(arj_damage::header)},
        {"the end marker first", std::string("\x60\xEA\x00\x00", 4), damaged(arj_damage::header)},
        {"main header CRC wrong", changed(10, 'x'), damaged(arj_damage::header)},
        {"member header CRC wrong", changed(good.rfind("FILE_ID"), 'G'),
         damaged(arj_damage::header)},
        {"second id byte wrong", changed(dizHeader + 1, '\xEB'), damaged(arj_damage::header)},
        {"basic header over 2,600 bytes", longHeader, damaged(arj_damage::header)},
        {"first header size below 30", headerWith(0, 29), damaged(arj_damage::header)},
        {"first header size past the name", headerWith(0, 60), damaged(arj_damage::header)},
        {"name without its end", noNameEnd, damaged(arj_damage::header)},
        // The DIZ lies before the cut, and nothing behind it is needed.
        {"no end marker", good.substr(0, good.size() - 4), found("FILE_ID.DIZ", dizText)},
        {"cut inside the DIZ's data", good.substr(0, good.size() - 6),
         damaged(arj_damage::truncated, "FILE_ID.DIZ")},
        {"cut inside the DIZ's header", good.substr(0, dizHeader + 20),
         damaged(arj_damage::truncated)},
        {"cut inside the first member's data", good.substr(0, good.find("readme") + 3),
         damaged(arj_damage::truncated)},
        {"packed bytes to spare", padded, found("FILE_ID.DIZ", "hi")},
        {"cut in packed bytes the decoding does not need", padded.substr(0, padded.size() - 5),
         damaged(arj_damage::truncated, "FILE_ID.DIZ")},
        {"no end marker and no DIZ", withoutDiz.substr(0, withoutDiz.size() - 4),
         damaged(arj_damage::truncated)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectRead(readArj(c.archive), c.expected);
    }
}

TEST(ArjReader, ExtendedHeadersAreSteppedOver) {
    ArjEntry main = mainHeader();
    main.extended = "main extension";
    ArjEntry readme = storedEntry("README.TXT", "readme");
    readme.extended = std::string(300, 'e');
    ArjEntry diz = storedEntry("FILE_ID.DIZ", dizText);
    diz.extended = "x";
    expectRead(readArj(arjArchiveOf({readme, diz}, main)), found("FILE_ID.DIZ", dizText));
}

TEST(ArjReader, DataIsCutAtTheLimitAndCheckedOnlyWhenWhole) {
    const std::string text = "0123456789";
    ArjEntry wrongCrc = storedEntry("FILE_ID.DIZ", text);
    wrongCrc.crc ^= 1;
    expectRead(readArj(arjArchiveOf({wrongCrc}), dizName, 4), found("FILE_ID.DIZ", "0123"));
    expectRead(readArj(arjArchiveOf({wrongCrc}), dizName, 10),
               damaged(arj_damage::crc, "FILE_ID.DIZ"));
    expectRead(readArj(arjArchiveOf({storedEntry("FILE_ID.DIZ", text)}), dizName, 10),
               found("FILE_ID.DIZ", text));
}

/// A member of the packed bytes whose header claims originalSize bytes of the given CRC-32.
ArjEntry claiming(std::uint8_t method, std::string packed, std::uint32_t originalSize,
                  std::uint32_t crc) {
    ArjEntry entry;
    entry.name = "FILE_ID.DIZ";
    entry.method = method;
    entry.packed = std::move(packed);
    entry.originalSize = originalSize;
    entry.crc = crc;
    return entry;
}

TEST(ArjReader, DataCutAtTheLimitIsTakenOnlyWhereThePackedBytesHoldIt) {
    constexpr std::uint32_t twoMebibytes = 2u << 20;
    // Method 4: the literal 'h' in two bytes; past them the zero bits are literal 0 bytes.
    BitWriter h;
    h.put(0, 1).put('h', 8);
    // Method 1: a block of 32 codes, each 'A' in no bits; past it the zero bits make blocks of
    // 0 bytes.
    HuffmanStreamWriter as;
    as.block(32, singleOf(0), singleOf('A'), singleOf(0));
    for (int i = 0; i < 32; ++i) {
        as.literal('A');
    }
    // Method 1: a block of 65,536 codes of 'z' in no bits, all within its 7 packed bytes.
    HuffmanStreamWriter zs;
    zs.block(0, singleOf(0), singleOf('z'), singleOf(0));
    // Method 4: ten literals, all within their packed bytes.
    BitWriter digits;
    for (const char c : std::string("0123456789")) {
        digits.put(0, 1).put(static_cast<std::uint8_t>(c), 8);
    }
    const std::uint32_t digitsCrc = crc32Of("0123456789");
    struct Case {
        std::string label;
        ArjEntry member;
        std::size_t limitBytes;
        Expected expected;
    };
    const Case cases[] = {
        // A header that claims more than the limit while its few packed bytes run out: the
        // zeros past them are no description, whatever the CRC would say.
        {"method 4 claiming 2 MiB in 2 bytes", claiming(4, h.bytes(), twoMebibytes, 0x12345678),
         1u << 20, damaged(arj_damage::data, "FILE_ID.DIZ")},
        {"method 1 claiming 2 MiB in a block of 32 codes",
         claiming(1, as.bits.bytes(), twoMebibytes, 0x12345678), 1u << 20,
         damaged(arj_damage::data, "FILE_ID.DIZ")},
        {"method 4 cut after its literal", claiming(4, h.bytes(), 100, 0), 1,
         found("FILE_ID.DIZ", "h")},
        {"method 4 cut after a literal of zero bits", claiming(4, h.bytes(), 100, 0), 2,
         damaged(arj_damage::data, "FILE_ID.DIZ")},
        // Data cut within the packed bytes is taken unchecked, as before.
        {"method 4 cut within its codes", claiming(4, digits.bytes(), 10, digitsCrc ^ 1), 4,
         found("FILE_ID.DIZ", "0123")},
        {"method 1 cut within its codes", claiming(1, zs.bits.bytes(), 65536, 0), 100,
         found("FILE_ID.DIZ", std::string(100, 'z'))},
        // Whole data is checked against its CRC, zeros past the packed bytes and all, as arj
        // checks it.
        {"method 4, whole, past its packed bytes",
         claiming(4, "", 3, crc32Of(std::string(3, '\0'))), 1u << 20,
         found("FILE_ID.DIZ", std::string(3, '\0'))},
        {"method 4, whole, past its packed bytes, another CRC", claiming(4, "", 3, 0), 1u << 20,
         damaged(arj_damage::crc, "FILE_ID.DIZ")},
        // A stored member's data is its packed bytes, as arj takes them, whatever the original
        // size says; cut at the limit, the two sizes must agree.
        {"stored, claiming 2 MiB in 10 bytes", claiming(0, "0123456789", twoMebibytes, 7), 1u << 20,
         damaged(arj_damage::crc, "FILE_ID.DIZ")},
        {"stored, claiming 2 MiB in 10 bytes of that CRC",
         claiming(0, "0123456789", twoMebibytes, digitsCrc), 1u << 20,
         found("FILE_ID.DIZ", "0123456789")},
        {"stored, claiming 20 bytes in 10, cut", claiming(0, "0123456789", 20, digitsCrc), 4,
         damaged(arj_damage::data, "FILE_ID.DIZ")},
        {"stored, claiming 3 bytes in 10, cut", claiming(0, "0123456789", 3, digitsCrc), 4,
         damaged(arj_damage::data, "FILE_ID.DIZ")},
        {"stored, claiming 3 bytes in 10 of their CRC", claiming(0, "0123456789", 3, digitsCrc),
         1u << 20, found("FILE_ID.DIZ", "0123456789")},
        {"stored, claiming 3 bytes in 10 of the first 3's CRC",
         claiming(0, "0123456789", 3, crc32Of("012")), 1u << 20,
         damaged(arj_damage::crc, "FILE_ID.DIZ")},
        {"stored, both sizes 10, cut", claiming(0, "0123456789", 10, digitsCrc ^ 1), 4,
         found("FILE_ID.DIZ", "0123")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectRead(readArj(arjArchiveOf({c.member}), dizName, c.limitBytes), c.expected);
    }
}

TEST(ArjReader, OnlyTheMembersOfTheLatestChapterAreOffered) {
    std::vector<std::string> offered;
    const auto wanted = [&](std::string_view name) {
        offered.emplace_back(name);
        return name == "C.TXT";
    };
    const std::string archive = arjArchiveOf(
        {inChapters(storedEntry("A.TXT", "a"), 1, 1), inChapters(storedEntry("B.TXT", "b"), 1, 2),
         inChapters(storedEntry("C.TXT", "c"), 2, 2), inChapters(storedEntry("D.TXT", "d"), 2, 2)},
        mainHeader(0, 2));
    expectRead(readArj(archive, wanted), found("C.TXT", "c"));
    EXPECT_EQ(offered, (std::vector<std::string>{"B.TXT", "C.TXT"}));
}

TEST(ArjReader, OnlyTheHeadersAndTheChosenMembersDataAreRead) {
    const std::string big(3u << 20, 'b');
    const std::string archive =
        arjArchiveOf({storedEntry("BIG.EXE", big), storedEntry("OTHER", big),
                      storedEntry("FILE_ID.DIZ", dizText)});
    CountingBytes source(archive);
    expectRead(readArjMember(source, dizName, 1u << 20), found("FILE_ID.DIZ", dizText));
    // One read at the start, one at each member behind a big one.
    EXPECT_EQ(source.reads, 3);
    EXPECT_LT(source.bytesRead, 16u * 1024);
}

TEST(ArjReader, TheMainHeaderIsFoundBehindBytesInFront) {
    const std::string archive =
        arjArchiveOf({storedEntry("README.TXT", "readme"), storedEntry("FILE_ID.DIZ", dizText)});
    // Where the search reads its blocks of 64 KiB from, behind the first byte.
    const std::size_t block = 64 * 1024;
    struct Case {
        std::string label;
        std::string front;
    };
    std::vector<Case> cases = {
        {"one byte", "x"},
        {"a stub of 20,000 bytes", bytesInFront(20000)},
        {"an end marker", std::string("\x60\xEA\x00\x00", 4)},
        {"the id alone", "\x60\xEA"},
    };
    for (const std::size_t size : {block - 1, block, block + 1, block + 2, block + 3, block + 4,
                                   block - 2000, block + 1 - 4 - 43, 3 * block + 7}) {
        cases.push_back({"a stub of " + std::to_string(size) + " bytes", bytesInFront(size)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectRead(readArj(c.front + archive), found("FILE_ID.DIZ", dizText));
    }
}

TEST(ArjReader, TheFirstSoundHeaderInTheFirst16MiBIsTheMainHeader) {
    const std::string archive = arjArchiveOf({storedEntry("FILE_ID.DIZ", dizText)});
    const std::size_t reach = 16u << 20;
    // As arj, the search takes the first header whose size is in range and whose CRC checks,
    // when it starts within the first 16 MiB.
    expectRead(readArj(std::string(reach - 1, 'x') + archive), found("FILE_ID.DIZ", dizText));
    expectRead(readArj(std::string(reach, 'x') + archive), damaged(arj_damage::header));
    // A sound member header in front is taken for the main header, as arj takes it; the walk
    // then goes on from there, into the member's data.
    const std::string member =
        arjHeaderBytes(storedEntry("FILE_ID.DIZ", "Not this\r\n")) + "Not this\r\n";
    expectRead(readArj("junk" + member + "more junk" + archive), damaged(arj_damage::header));
    // A main header in front of the real one is a main header too; the second reads as a
    // member of type 2, which is passed by.
    expectRead(readArj("junk" + arjHeaderBytes(mainHeader()) + archive),
               found("FILE_ID.DIZ", dizText));
    // Cut inside the only header, behind bytes in front, or no header at all.
    expectRead(readArj(bytesInFront(5000) + archive.substr(0, 20)), damaged(arj_damage::truncated));
    expectRead(readArj(std::string(5000, 'x') + "\x60\xEA\x1E"), damaged(arj_damage::truncated));
    expectRead(
        readArj(std::string(5000, 'x') + std::string("\x60\xEA\x1E\x00", 4) + std::string(33, 'x')),
        damaged(arj_damage::truncated));
    expectRead(
        readArj(std::string(5000, 'x') + std::string("\x60\xEA\x1E\x00", 4) + std::string(34, 'x')),
        damaged(arj_damage::header));
    expectRead(readArj(std::string(5000, 'x') + "\x60"), damaged(arj_damage::truncated));
    expectRead(readArj(std::string(5000, 'x') + "\x60z"), damaged(arj_damage::header));
    expectRead(readArj(std::string(3u << 20, '\0')), damaged(arj_damage::header));
}

TEST(ArjReader, TheSearchReadsOnlyUpToTheMainHeaderAndDoesBoundedWork) {
    const std::string archive = arjArchiveOf({storedEntry("FILE_ID.DIZ", dizText)});
    {
        // Bytes in front are read about once, in blocks of 64 KiB, up to the header, which
        // comes in the same block as the members behind it.
        const std::string front = bytesInFront(1u << 20);
        const std::string bytes = front + archive + std::string(3u << 20, 'z');
        CountingBytes inFront(bytes);
        expectRead(readArjMember(inFront, dizName, 1u << 20), found("FILE_ID.DIZ", dizText));
        EXPECT_LT(inFront.bytesRead, front.size() + 80u * 1024);
        EXPECT_LE(inFront.reads, 1 + static_cast<int>(front.size() / (64 * 1024)) + 1);
    }
    {
        // 16 MiB of ids with the largest size in range and wrong CRCs: the CRCs checked cover
        // 16 MiB at most in all, so the search gives up long before its reach.
        std::string ids;
        while (ids.size() < (16u << 20)) {
            ids += std::string("\x60\xEA\x28\x0A", 4);
        }
        const std::string bytes = ids + archive;
        CountingBytes source(bytes);
        const auto start = std::chrono::steady_clock::now();
        expectRead(readArjMember(source, dizName, 1u << 20), damaged(arj_damage::header));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_LE(source.bytesRead, (16u << 20) + 80u * 1024);
    }
}

TEST(ArjReader, AnOpenRecordFileIsReadWhereItLies) {
    const TempDir dir;
    writeFile(dir.file("TEST.ARJ"), arjArchiveOf({storedEntry("FILE_ID.DIZ", dizText)}));
    PosixFileSystem fileSystem;
    const Result<std::unique_ptr<RecordFile>> file =
        fileSystem.openRecordFile(dir.file("TEST.ARJ"), 1);
    ASSERT_NE(file, nullptr);
    RecordFileBytes source(*file);
    expectRead(readArjMember(source, dizName, 1u << 20), found("FILE_ID.DIZ", dizText));
}

} // namespace
} // namespace vexlin
