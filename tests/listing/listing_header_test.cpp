#include "listing/listing_header.h"

#include <string>

#include <gtest/gtest.h>

#include "listing_fixture.h"

namespace vexlin {
namespace {

/// The internal header for area "Test Area" number 7 with ConfigBytes::configured() colours.
const std::string internalHeader =
    std::string(28, ' ') + "\r\n" + "|01Area: Test Area #7\r\n" + "\r\n" +
    "|02  FILENAME     FPs     DATE                        DESCRIPTION\r\n" + "|03" +
    std::string(78, '\xC4') + "\r\n";

class ListingHeader : public MemoryListingFixture {
protected:
    ListingHeader() { context.areaNumber = 7; }

    /// Writes the header with the external header byte and name given.
    std::string header(std::uint8_t externalHeader, const std::string& fileName) {
        config.setExternalHeader(externalHeader);
        config.setHeaderFileName(fileName);
        startListing();
        writeListingHeader(context, *context.listing);
        return listingText();
    }
};

TEST_F(ListingHeader, InternalHeaderBytes) {
    const std::string written = header(0, "");
    EXPECT_EQ(written, internalHeader);
    // The titles of the written header stand at the visible columns 3, 16, 24 and 52, behind
    // the colour code that starts their line.
    const std::size_t titlesStart = written.find("\r\n|02") + 5;
    ASSERT_LT(titlesStart, written.size()) << written;
    const std::string titles =
        written.substr(titlesStart, written.find('\r', titlesStart) - titlesStart);
    EXPECT_EQ(titles.find("FILENAME"), 2u) << titles;
    EXPECT_EQ(titles.find("FPs"), 15u) << titles;
    EXPECT_EQ(titles.find("DATE"), 23u) << titles;
    EXPECT_EQ(titles.find("DESCRIPTION"), 51u) << titles;

    context.areaNumber = 123;
    context.area = AreaBytes().name("").record();
    config.setColorCode(ColorItem::AreaName, "14");
    EXPECT_EQ(header(0, "").substr(30, 20), "|14Area:  #123\r\n\r\n|0");
}

TEST_F(ListingHeader, ExternalHeaderIsCopiedLineByLine) {
    const std::string headerFile = file("HEADER.TXT");
    const std::string longLine(300, 'L');
    // Ten lines of 40 characters, 410 bytes with their LF ends.
    std::string lineFeedLines;
    std::string lineFeedLinesCopied;
    for (char c = 'a'; c < 'a' + 10; ++c) {
        lineFeedLines += std::string(40, c) + "\n";
        lineFeedLinesCopied += std::string(40, c) + "\r\n";
    }
    struct Case {
        std::string label;
        std::string fileBytes;
        std::string expected;
    };
    const Case cases[] = {
        {"empty file", "", ""},
        {"two lines", "ONE\r\nTWO\r\n", "ONE\r\nTWO\r\n"},
        {"last line without CR LF", "ONE\r\nTWO", "ONE\r\nTWO\r\n"},
        {"empty lines count", "\r\n\r\nX\r\n", "\r\n\r\nX\r\n"},
        {"long line cut at 255", longLine + "\r\nNEXT\r\n", std::string(255, 'L') + "\r\nNEXT\r\n"},
        {"Ctrl-Z ends the copy", "ONE\r\nTW\x1AO\r\nTHREE\r\n", "ONE\r\nTW\r\n"},
        {"pipe lines kept, LF ends a line", "|01Welcome\nto|02 us\r\n|15\r\n",
         "|01Welcome\r\nto|02 us\r\n|15\r\n"},
        {"LF line ends", "ONE\n\nTWO\nTHREE", "ONE\r\n\r\nTWO\r\nTHREE\r\n"},
        {"LF lines are not cut together", lineFeedLines, lineFeedLinesCopied},
        {"long LF line cut at 255", longLine + "\nNEXT\n", std::string(255, 'L') + "\r\nNEXT\r\n"},
        {"code page 437 bytes", "\xC9\xCD\xBB\r\n", "\xC9\xCD\xBB\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        files.writeFile(headerFile, c.fileBytes);
        EXPECT_EQ(header(1, headerFile), c.expected);
    }
    // Any non-zero byte asks for the external header; zero ignores the name.
    files.writeFile(headerFile, "EXT\r\n");
    EXPECT_EQ(header(2, headerFile), "EXT\r\n");
    EXPECT_EQ(header(0, headerFile), internalHeader);
}

TEST_F(ListingHeader, HeaderFileOverTheLimitGivesItsFirstBytesAndIsNamed) {
    const std::string headerFile = file("HEADER.TXT");
    // Lines of 16 bytes with CR LF ends, which the copy keeps as they are: exactly the limit.
    std::string atLimit;
    atLimit.reserve(headerFileLimitBytes);
    while (atLimit.size() < headerFileLimitBytes) {
        atLimit += "0123456789ABCD\r\n";
    }
    ASSERT_EQ(atLimit.size(), 16u << 20);
    struct Case {
        const char* label;
        std::string fileBytes;
        bool cut;
    };
    const Case cases[] = {
        {"a file of exactly the limit is copied whole", atLimit, false},
        {"one byte more is left out", atLimit + "T", true},
        {"and so is a whole last line", atLimit + "TAIL\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        files.writeFile(headerFile, c.fileBytes);
        context.cutHeaderFile.clear();
        const std::string written = header(1, headerFile);
        EXPECT_EQ(written.size(), atLimit.size());
        EXPECT_TRUE(written == atLimit) << written.substr(written.size() - 40);
        EXPECT_EQ(context.cutHeaderFile, c.cut ? headerFile : "");
    }
}

TEST_F(ListingHeader, UnreadableExternalHeaderGivesTheInternalOne) {
    files.makeDirectories(file("FOLDER"));
    const std::string cases[] = {"", file("MISSING.TXT"), file("FOLDER")};
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(header(1, name), internalHeader);
    }
    // Nothing was read from the keyboard for the empty name.
    EXPECT_EQ(fake.console.transcript().size(), 0u);
}

TEST_F(ListingHeader, HeaderNameIsLookedUpWithoutRegardToCase) {
    files.writeFile(file("Header.Txt"), "MIXED\r\n");
    EXPECT_EQ(header(1, file("HEADER.TXT")), "MIXED\r\n");
}

} // namespace
} // namespace vexlin
