#include "archive/zip_member.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/zip_reader.h"
#include "support/archive_builders.h"
#include "support/temp_dir.h"

namespace vexlin {
namespace {

using namespace test_archives;

/// A DIZ of some 250 bytes, which deflates to a dynamic-Huffman block as real ones do.
const std::string dizText = [] {
    std::string text;
    for (int line = 1; line <= 9; ++line) {
        text += "Line " + std::to_string(line) + " of a FILE_ID.DIZ, some words\r\n";
    }
    return text;
}();

ZipMember storedDiz() {
    ZipMember diz{member("FILE_ID.DIZ", dizText)};
    diz.packed = dizText;
    diz.unpackedSize = static_cast<std::uint32_t>(dizText.size());
    diz.crc = crc32Of(dizText);
    return diz;
}

ZipMember deflatedDiz() {
    return deflatedZipMember(member("FILE_ID.DIZ", dizText));
}

/// The member changed by change.
template <typename Change> ZipMember changed(ZipMember diz, Change change) {
    change(diz);
    return diz;
}

/// An Info-ZIP Unicode path field (0x7075) that names the member newName, with the CRC-32 of the
/// name it replaces, so that libarchive takes it.
std::string unicodePathField(const std::string& oldName, const std::string& newName) {
    std::string field;
    putLittleEndian(field, 0x7075, 2);
    putLittleEndian(field, static_cast<std::uint32_t>(5 + newName.size()), 2);
    field += '\x01';
    putLittleEndian(field, crc32Of(oldName), 4);
    return field + newName;
}

/// An Info-ZIP time stamp field (0x5455), which changes nothing of the member's data.
std::string timeStampField() {
    std::string field;
    putLittleEndian(field, 0x5455, 2);
    putLittleEndian(field, 5, 2);
    field += '\x01';
    putLittleEndian(field, 740000000, 4);
    return field;
}

void expectSameRead(const DizRead& own, const DizRead& libarchive) {
    EXPECT_EQ(own.outcome, libarchive.outcome) << own.why << " / " << libarchive.why;
    EXPECT_EQ(own.bytes, libarchive.bytes);
    EXPECT_EQ(own.memberName, libarchive.memberName);
}

TEST(ZipMember, DecodedInTheProgramAsLibarchiveReadsIt) {
    const ZipMember readme = deflatedZipMember(member("README.TXT", std::string(5000, 'r')));
    struct Case {
        std::string label;
        ZipMember diz;
        /// What the read gives without a limit in the way; none where only libarchive's answer
        /// is the rule.
        std::optional<DizOutcome> outcome;
    };
    const std::size_t deflatedBytes = deflatedDiz().packed->size();
    const Case cases[] = {
        {"deflated", deflatedDiz(), DizOutcome::Found},
        {"stored", storedDiz(), DizOutcome::Found},
        {"deflated, a wrong CRC-32", changed(deflatedDiz(), [](ZipMember& m) { m.crc ^= 1; }),
         DizOutcome::Damaged},
        {"stored, a wrong CRC-32", changed(storedDiz(), [](ZipMember& m) { m.crc ^= 1; }),
         DizOutcome::Damaged},
        {"deflated, a size one larger",
         changed(deflatedDiz(), [](ZipMember& m) { ++m.unpackedSize; }), DizOutcome::Damaged},
        {"deflated, a size one smaller",
         changed(deflatedDiz(), [](ZipMember& m) { --m.unpackedSize; }), DizOutcome::Damaged},
        {"stored, a size one smaller than its packed bytes",
         changed(storedDiz(), [](ZipMember& m) { --m.unpackedSize; }), DizOutcome::Damaged},
        {"deflated, the stream cut in half",
         changed(deflatedDiz(),
                 [&](ZipMember& m) { m.packed = m.packed->substr(0, deflatedBytes / 2); }),
         DizOutcome::Damaged},
        {"deflated, bytes behind the end of the stream",
         changed(deflatedDiz(), [](ZipMember& m) { *m.packed += "xyz"; }), DizOutcome::Damaged},
        {"deflated, no deflate stream",
         changed(deflatedDiz(), [](ZipMember& m) { m.packed = std::string(40, '\xFF'); }),
         DizOutcome::Damaged},
        {"deflated, no packed bytes", changed(deflatedDiz(), [](ZipMember& m) { m.packed = ""; }),
         std::nullopt},
        {"stored, no packed bytes", changed(storedDiz(), [](ZipMember& m) { m.packed = ""; }),
         std::nullopt},
        // libarchive reads these members; the program's answer must still be its answer.
        {"deflated, sizes marked as behind the data",
         changed(deflatedDiz(), [](ZipMember& m) { m.flags = 0x0008; }), std::nullopt},
        {"deflated, a time stamp extra field",
         changed(deflatedDiz(), [](ZipMember& m) { m.localExtra = timeStampField(); }),
         DizOutcome::Found},
        {"deflated, renamed by a Unicode path field",
         changed(
             deflatedDiz(),
             [](ZipMember& m) { m.localExtra = unicodePathField("FILE_ID.DIZ", "README.TXT"); }),
         DizOutcome::Absent},
        {"bzip2 as the method of deflated bytes",
         changed(deflatedDiz(), [](ZipMember& m) { m.method = 12; }), std::nullopt},
        {"a method nobody decodes", changed(deflatedDiz(), [](ZipMember& m) { m.method = 97; }),
         DizOutcome::NeedsTool},
    };
    // At and around the limit the reading stops with what it has; those answers are
    // libarchive's too.
    const std::size_t limits[] = {1u << 20,       dizText.size() + 2, dizText.size() + 1,
                                  dizText.size(), dizText.size() - 1, 16};
    for (const Case& c : cases) {
        for (const bool dizFirst : {true, false}) {
            const std::string archive =
                dizFirst ? zipArchive({c.diz, readme}) : zipArchive({readme, c.diz});
            for (const std::size_t limit : limits) {
                SCOPED_TRACE(c.label + (dizFirst ? ", first" : ", last") + ", limit " +
                             std::to_string(limit));
                MemoryBytes ownBytes(archive);
                MemoryBytes libarchiveBytes(archive);
                const DizRead own = readZipDiz(ownBytes, limit);
                expectSameRead(own, readZipDizThroughLibarchive(libarchiveBytes, limit));
                if (c.outcome && limit == limits[0]) {
                    EXPECT_EQ(own.outcome, *c.outcome);
                    if (*c.outcome == DizOutcome::Found) {
                        EXPECT_EQ(own.bytes, dizText);
                    }
                }
            }
        }
    }
}

TEST(ZipMember, MembersOfTheCorpusAreDecodedAsLibarchiveReadsThem) {
    if (!haveCorpus()) {
        if (corpusRequired()) {
            FAIL() << "the shared corpus is missing: " << corpusFolder();
        }
        GTEST_SKIP() << "the shared corpus is not here";
    }
    int archives = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpusFolder())) {
        if (entry.path().extension() != ".ZIP") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        ++archives;
        const std::string archive = readFile(entry.path().string());
        MemoryBytes ownBytes(archive);
        MemoryBytes libarchiveBytes(archive);
        expectSameRead(readZipDiz(ownBytes, 1u << 20),
                       readZipDizThroughLibarchive(libarchiveBytes, 1u << 20));
    }
    EXPECT_GT(archives, 0);
}

TEST(ZipMember, PlainMemberNeedsItsHeaderNameAndPackedBytes) {
    const std::string archive = zipArchive({deflatedDiz()});
    const std::span<const std::uint8_t> local(reinterpret_cast<const std::uint8_t*>(archive.data()),
                                              archive.size());
    EXPECT_EQ(plainZipMemberBytes(local), 30 + 11 + deflatedDiz().packed->size());
    EXPECT_EQ(plainZipMemberBytes(local.first(29)), 0u);
    // Cut short of its last packed byte, the member is left to libarchive.
    const std::uint64_t whole = plainZipMemberBytes(local);
    EXPECT_FALSE(decodePlainZipMember(local.first(static_cast<std::size_t>(whole) - 1),
                                      "FILE_ID.DIZ", 1u << 20));
    const std::optional<DizRead> decoded =
        decodePlainZipMember(local.first(static_cast<std::size_t>(whole)), "FILE_ID.DIZ", 1u << 20);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bytes, dizText);
}

} // namespace
} // namespace vexlin
