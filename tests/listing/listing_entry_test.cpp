#include "listing/listing_entry.h"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "listing/diz_extraction.h"
#include "listing_fixture.h"
#include "support/bbs_writer.h"

namespace vexlin {
namespace {

using ListingEntry = MemoryListingFixture;

TEST(PointsOrStatusColumn, FirstStatusBitWinsElsePointsArePadded) {
    struct Case {
        std::uint8_t flags;
        std::int16_t points;
        std::string_view expected;
    };
    const Case cases[] = {
        {0x00, 0, "      |050  "},     {0x00, 7, "      |057  "},   {0x00, -5, "     |05-5  "},
        {0x00, 25, "     |0525  "},    {0x00, 100, "    |05100  "}, {0x00, 1234, "   |051234  "},
        {0x00, -999, "   |05-999  "},  {0x00, 12345, "|0512345  "}, {0x00, -1234, "|05-1234  "},
        {0x00, -12345, "|05-12345  "}, {0x00, 32767, "|0532767  "}, {0x00, -32768, "|05-32768  "},
        {0x01, 7, " |05UnValid "},     {0x02, 7, " |05OffLine "},   {0x04, 7, " |05Resume! "},
        {0x03, 7, " |05UnValid "},     {0x05, 7, " |05UnValid "},   {0x06, 7, " |05OffLine "},
        {0x07, 7, " |05UnValid "},     {0xF8, 7, "      |057  "},   {0xFC, 12345, " |05Resume! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int{c.flags} << " points " << c.points);
        const FileEntryRecord record = EntryBytes().flags(c.flags).points(c.points).record();
        EXPECT_EQ(pointsOrStatusColumn(record, "05"), c.expected);
    }
}

TEST(DescriptionArchive, ExtensionComparedExactlyAndOfflineAlwaysStored) {
    struct Case {
        std::string_view storedName;
        std::uint8_t flags;
        std::optional<ArchiveKind> expected;
    };
    const Case cases[] = {
        {"FOO     .ZIP", 0x00, ArchiveKind::Zip},
        {"FOO     .ARJ", 0x00, ArchiveKind::Arj},
        {"FOO     .LHA", 0x00, ArchiveKind::Lha},
        {"FOO     .LZH", 0x00, ArchiveKind::Lha},
        {"FOO     .zip", 0x00, std::nullopt},
        {"FOO     .Zip", 0x00, std::nullopt},
        {"FOO     .EXE", 0x00, std::nullopt},
        {"FOO     .TXT", 0x00, std::nullopt},
        {"FOO     .   ", 0x00, std::nullopt},
        {"FOO     .ZI ", 0x00, std::nullopt},
        {"FOO     .ZIP", 0x02, std::nullopt},
        {"FOO     .ARJ", 0x03, std::nullopt},
        {"FOO     .ZIP", 0x01, ArchiveKind::Zip},
        {"FOO     .ZIP", 0x04, ArchiveKind::Zip},
        {"FOO     .LZH", 0x05, ArchiveKind::Lha},
        {"X       .ARJ", 0x00, ArchiveKind::Arj},
        // The extension is characters 10 to 12 whatever stands in character 9.
        {"FOOBARBAZZIP", 0x00, ArchiveKind::Zip},
        {"FOO.ZIP", 0x00, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.storedName << "\" flags " << int{c.flags});
        const FileEntryRecord record =
            EntryBytes().storedName(c.storedName).flags(c.flags).record();
        EXPECT_EQ(descriptionArchive(record), c.expected);
    }
}

TEST_F(ListingEntry, WholeEntriesFromStoredDescriptions) {
    const std::string uploaderIndent(33, ' ');
    struct Case {
        std::string_view label;
        EntryBytes entry;
        std::uint8_t includeUploader;
        std::string expected;
    };
    const Case cases[] = {
        {"points and uploader",
         EntryBytes()
             .name("FOO.TXT")
             .points(25)
             .date("01/02/95")
             .description("A text file")
             .uploader("John Doe"),
         1,
         "|04FOO     .TXT     |0525  |0601/02/95  |07A text file\r\n" + uploaderIndent +
             "|08U\\L by John Doe on 01/02/95\r\n"},
        {"five-digit points move the date left",
         EntryBytes().name("BIG.DAT").points(12345).date("12/31/99").description("Big"), 0,
         "|04BIG     .DAT|0512345  |0612/31/99  |07Big\r\n"},
        {"status word instead of points",
         EntryBytes().name("NEW.TXT").points(99).flags(0x01).date("06/15/24").description("x"), 0,
         "|04NEW     .TXT |05UnValid |0606/15/24  |07x\r\n"},
        {"empty uploader leaves two blanks",
         EntryBytes().name("A.B").points(0).date("01/01/80").description("d").uploader(""), 1,
         "|04A       .B        |050  |0601/01/80  |07d\r\n" + uploaderIndent +
             "|08U\\L by  on 01/01/80\r\n"},
        {"uploader flag 2 writes no uploader line",
         EntryBytes().name("A.B").points(0).date("01/01/80").description("d").uploader("Me"), 2,
         "|04A       .B        |050  |0601/01/80  |07d\r\n"},
        {"empty description ends with the colour switch",
         EntryBytes().name("EMPTY.TXT").points(-5).date("02/03/04"), 0,
         "|04EMPTY   .TXT     |05-5  |0602/03/04  |07\r\n"},
        {"base name with blanks inside and a stored name written as stored",
         EntryBytes().storedName("MY FILE .DOC").points(1).date("01/02/95").description("s"), 0,
         "|04MY FILE .DOC      |051  |0601/02/95  |07s\r\n"},
        {"an offline archive takes the stored description",
         EntryBytes()
             .name("GONE.ZIP")
             .points(3)
             .flags(0x02)
             .date("01/02/95")
             .description("Stored text of an offline file, well over forty-six chars")
             .uploader("Sysop"),
         1,
         "|04GONE    .ZIP |05OffLine |0601/02/95  |07Stored text of an offline file, well over "
         "fort\r\n" +
             uploaderIndent + "|08U\\L by Sysop on 01/02/95\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        config.setIncludeUploader(c.includeUploader);
        context.entry = c.entry.record();
        startListing();
        writeListingEntry(context, context.entry, *context.listing);
        EXPECT_EQ(listingText(), c.expected);
    }
}

TEST_F(ListingEntry, ValidColourCodesAreWrittenAsStoredAndOthersAs07) {
    // Only two digits 01..15 are read by a BBS as a colour; anything else would show as text.
    config.setColorCode(ColorItem::FileName, "4");
    config.setColorCode(ColorItem::FilePoints, "");
    config.setColorCode(ColorItem::FileDate, "$C");
    config.setColorCode(ColorItem::Description, "+9");
    config.setColorCode(ColorItem::Uploader, "15");
    context.entry = EntryBytes()
                        .name("F.TXT")
                        .points(1)
                        .date("01/02/95")
                        .description("d")
                        .uploader("U")
                        .record();
    writeListingEntry(context, context.entry, *context.listing);
    EXPECT_EQ(listingText(), "|07F       .TXT      |071  |0701/02/95  |07d\r\n" +
                                 std::string(33, ' ') + "|15U\\L by U on 01/02/95\r\n");
}

TEST_F(ListingEntry, ArchiveWithoutItsFileFallsBackToTheStoredDescription) {
    // The area folder holds no MISSING.ZIP, so the extraction finds nothing.
    context.entry = EntryBytes()
                        .name("MISSING.ZIP")
                        .points(10)
                        .flags(0x04)
                        .date("03/04/05")
                        .description("from the BBS")
                        .record();
    config.setIncludeUploader(0);
    writeListingEntry(context, context.entry, *context.listing);
    EXPECT_EQ(listingText(), "|04MISSING .ZIP |05Resume! |0603/04/05  |07from the BBS\r\n");
    EXPECT_TRUE(files.listFiles(workDir()).empty());
}

TEST_F(ListingEntry, ProgressLineBlanksTheRowAndShowsTheStoredName) {
    FakeConsole& console = fake.console;
    console.moveCursor(1, 7);
    console.write(std::string(60, '#'));
    struct Case {
        std::string_view storedName;
        std::string_view expectedRow;
    };
    const Case cases[] = {
        {"LONGNAME.ZIP", "File              : LONGNAME.ZIP"},
        {"A       .TXT", "File              : A       .TXT"},
        // A record that gets no entry still shows its (blank) name.
        {"        .   ", "File              :         .   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedName);
        context.entry = EntryBytes().storedName(c.storedName).record();
        showCurrentFile(context, context.entry);
        EXPECT_EQ(console.textAt(1, 7, 32), c.expectedRow);
        // The 43 blanks clear the old text up to column 43 only.
        EXPECT_EQ(console.textAt(33, 7, 28), std::string(11, ' ') + std::string(17, '#'));
        EXPECT_EQ(console.colorAt(1, 7), 3);
        EXPECT_EQ(console.colorAt(20, 7), 3);
        EXPECT_EQ(console.colorAt(21, 7), 12);
        EXPECT_EQ(console.colorAt(32, 7), 12);
        EXPECT_EQ(console.cursorRow(), 8);
        EXPECT_EQ(console.cursorColumn(), 1);
    }
}

} // namespace
} // namespace vexlin
