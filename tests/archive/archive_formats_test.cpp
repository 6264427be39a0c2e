#include "archive/archive_formats.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/archive_builders.h"

namespace vexlin {
namespace {

using namespace test_archives;

const std::string dizText = "Our description\r\nsecond line\r\n";

/// One format of the table, with archives of it written byte by byte: of stored members, and of
/// one member packed by a method that only the outside tool decodes.
struct Format {
    ArchiveKind kind;
    std::string label;
    std::function<std::string(const std::vector<NamedData>&)> stored;
    std::function<std::string(const NamedData&)> forTool;
};

std::vector<Format> formats() {
    return {
        {ArchiveKind::Zip, "ZIP",
         [](const std::vector<NamedData>& members) {
             return zipArchive(std::vector<ZipMember>(members.begin(), members.end()));
         },
         [](const NamedData& named) {
             ZipMember shrunk(named);
             shrunk.method = 1; // shrink, which libarchive does not decode
             return zipArchive({shrunk});
         }},
        {ArchiveKind::Lha, "LHA",
         [](const std::vector<NamedData>& members) {
             std::vector<LhaMember> lha;
             for (const NamedData& named : members) {
                 lha.push_back({named.name, named.data});
             }
             return lhaArchive(lha);
         },
         [](const NamedData& named) {
             return lhaArchive({{named.name, named.data, LhaMethod::LarcLiterals}});
         }},
        {ArchiveKind::Arj, "ARJ",
         [](const std::vector<NamedData>& members) {
             return arjArchive(std::vector<ArjMember>(members.begin(), members.end()));
         },
         [](const NamedData& named) { return arjArchive({arjForTool(named)}); }},
    };
}

/// bytes with the first byte of text in them changed, so that a member's data fails its CRC.
std::string withDataChanged(std::string bytes, const std::string& text) {
    bytes[bytes.find(text)] ^= 0x20;
    return bytes;
}

TEST(ArchiveFormats, EveryReaderAnswersInTheSameWords) {
    const NamedData readme = member("README.TXT", std::string(3000, 'r'));
    const NamedData diz = member("FILE_ID.DIZ", dizText);
    for (const Format& format : formats()) {
        SCOPED_TRACE(format.label);
        struct Case {
            std::string label;
            std::string archive;
            DizOutcome outcome;
            std::string memberName;
            std::string bytes;
        };
        const Case cases[] = {
            {"found behind another member", format.stored({readme, diz}), DizOutcome::Found,
             "FILE_ID.DIZ", dizText},
            {"no FILE_ID.DIZ", format.stored({readme}), DizOutcome::Absent, "", ""},
            {"packed for the tool", format.forTool(diz), DizOutcome::NeedsTool, "FILE_ID.DIZ", ""},
            {"data that fails its CRC", withDataChanged(format.stored({readme, diz}), dizText),
             DizOutcome::Damaged, "FILE_ID.DIZ", ""},
            {"no archive", std::string(200, 'x'), DizOutcome::Damaged, "", ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            MemoryBytes bytes(c.archive);
            const DizRead read = archiveFormat(format.kind).readDiz(bytes, 1u << 20);
            EXPECT_EQ(read.outcome, c.outcome);
            EXPECT_EQ(read.memberName, c.memberName);
            EXPECT_EQ(read.bytes, c.bytes);
            // A reason goes with damage, and only with it.
            EXPECT_EQ(read.why.empty(), c.outcome != DizOutcome::Damaged) << read.why;
        }
    }
}

} // namespace
} // namespace vexlin
