#include "listing/stored_description.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listing_fixture.h"
#include "support/bbs_writer.h"

namespace vexlin {
namespace {

/// A listing fixture whose EXTENDED.DAT holds the given records, opened as the command opens it.
class StoredDescription : public MemoryListingFixture {
protected:
    void useExtended(const std::vector<ExtendedBytes>& records) {
        std::string bytes;
        for (const ExtendedBytes& record : records) {
            bytes += record.bytes();
        }
        files.writeFile(dataDir() + "/EXTENDED.DAT", bytes);
        context.extendedFile =
            fake.fileSystem()
                .openRecordFile(dataDir() + "/EXTENDED.DAT", ExtendedDescRecord::size)
                .valueOr(nullptr);
        ASSERT_NE(context.extendedFile, nullptr);
    }

    /// The stored description written for entry.
    std::string describe(const EntryBytes& entry) {
        context.entry = entry.record();
        startListing();
        writeStoredDescription(context, context.entry, *context.listing);
        return listingText();
    }

    static std::string more(std::string_view text) {
        return continuationIndent + "|07" + std::string(text) + "\r\n";
    }
};

TEST_F(StoredDescription, FirstLineIsCutAtFortySixCharacters) {
    useExtended({});
    const std::string fortySix = "0123456789012345678901234567890123456789ABCDEF";
    ASSERT_EQ(fortySix.size(), 46u);
    struct Case {
        std::string description;
        std::string expected;
    };
    const Case cases[] = {
        {"", "|07\r\n"},
        {"Short", "|07Short\r\n"},
        {fortySix, "|07" + fortySix + "\r\n"},
        {fortySix + "G", "|07" + fortySix + "\r\n"},
        {fortySix + "GHIJKLMNOPQRST", "|07" + fortySix + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.size());
        EXPECT_EQ(describe(EntryBytes().description(c.description)), c.expected);
    }
}

TEST_F(StoredDescription, ExtendedRecordNumberChoosesTheRecordAndMarksNone) {
    useExtended({ExtendedBytes().lines({"first record"}),
                 ExtendedBytes().lines({"second record", "its line two"})});
    struct Case {
        std::int32_t recordNumber;
        std::string expected;
    };
    const Case cases[] = {
        {-1, "|07Desc\r\n"},
        {-12345, "|07Desc\r\n"},
        {0, "|07Desc\r\n" + more("first record")},
        {1, "|07Desc\r\n" + more("second record") + more("its line two")},
        {2, "|07Desc\r\n"},
        {1000000, "|07Desc\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordNumber);
        EXPECT_EQ(describe(EntryBytes().description("Desc").extended(c.recordNumber)), c.expected);
    }
}

TEST_F(StoredDescription, NumberPastTheEndNeverRepeatsTheRecordReadBefore) {
    useExtended({ExtendedBytes().lines({"belongs to the first file"})});
    EXPECT_EQ(describe(EntryBytes().description("One").extended(0)),
              "|07One\r\n" + more("belongs to the first file"));
    EXPECT_EQ(describe(EntryBytes().description("Two").extended(1)), "|07Two\r\n");
}

TEST_F(StoredDescription, EndMarkersAndEmptyLinesStopTheDescription) {
    const std::string fifty(50, 'x');
    struct Case {
        std::string label;
        ExtendedBytes record;
        std::vector<std::string> expectedLines;
    };
    const std::vector<Case> cases = {
        {"four full lines of fifty",
         ExtendedBytes().lines({fifty, fifty, fifty, fifty}),
         {fifty, fifty, fifty, fifty}},
        {"empty second line", ExtendedBytes().lines({"one", "", "three", "four"}), {"one"}},
        {"empty first line", ExtendedBytes().lines({"", "two"}), {}},
        {"9D B3 first", ExtendedBytes().rawLine(0, 5, "\x9D\xB3xyz").line(1, "two"), {}},
        {"2B 9D first", ExtendedBytes().rawLine(0, 5, "\x2B\x9Dxyz").line(1, "two"), {}},
        {"B3 27 first", ExtendedBytes().rawLine(0, 5, "\xB3\x27xyz").line(1, "two"), {}},
        {"27 2B first", ExtendedBytes().rawLine(0, 5, "\x27\x2Bxyz").line(1, "two"), {}},
        {"marker on line three",
         ExtendedBytes().lines({"one", "two"}).rawLine(2, 2, "\x27\x2B").line(3, "four"),
         {"one", "two"}},
        // The second byte is the stored byte behind a one-character line.
        {"marker on a one-character line",
         ExtendedBytes().line(0, "one").rawLine(1, 1, "\x9D\xB3").line(2, "three"),
         {"one"}},
        {"+ then 9D behind a one-character line",
         ExtendedBytes().line(0, "one").rawLine(1, 1, "+\x9D"),
         {"one"}},
        {"pairs in the other order are text",
         ExtendedBytes()
             .rawLine(0, 2, "\xB3\x9D")
             .rawLine(1, 2, "\x9D\x2B")
             .rawLine(2, 2, "\x27\xB3"),
         {"\xB3\x9D", "\x9D\x2B", "\x27\xB3"}},
        {"marker bytes later in a line are text",
         ExtendedBytes().lines({"a\x9D\xB3"}),
         {"a\x9D\xB3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        useExtended({c.record});
        std::string expected = "|07Desc\r\n";
        for (const std::string& line : c.expectedLines) {
            expected += more(line);
        }
        EXPECT_EQ(describe(EntryBytes().description("Desc").extended(0)), expected);
    }
}

} // namespace
} // namespace vexlin
