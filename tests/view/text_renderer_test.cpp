#include "view/text_renderer.h"

#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "view/view_fixture.h"

namespace vexlin {
namespace {

TEST(TextRenderer, DemoListingLosesItsColoursAndKeepsItsCrLfLineEnds) {
    const std::string expected =
        "                            \r\n"
        "Area: Utilities and archivers #1\r\n"
        "\r\n"
        "  FILENAME     FPs     DATE                        DESCRIPTION\r\n" +
        repeated("\u2500", 78) + "\r\n" +
        "PKZ204G .EXE      0  02/01/93  PKZIP 2.04g self-extracting compression kit\r\n"
        "                               Compress, extract and test ZIP archives.\r\n"
        "                                 U\\L by Sysop on 02/01/93\r\n"
        "DISKUTIL.ZIP   1234  11/30/97  \u2554" +
        repeated("\u2550", 22) + "\u2557\r\n" +
        "                               \u2551 DISKUTIL v3.1 (1997) \u2551\r\n"
        "                               \u255a" +
        repeated("\u2550", 22) + "\u255d\r\n" +
        "                                  \r\n"
        "                               \u25a0 Works on 360K to 2.88M drives\r\n"
        "                                 U\\L by Lisa Carter on 11/30/97\r\n";
    for (const std::size_t blockSize :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, viewBlockSize}) {
        SCOPED_TRACE(testing::Message() << "block size " << blockSize);
        EXPECT_EQ(renderedInBlocks<TextRenderer>(demoListing, blockSize), expected);
    }
}

TEST(TextRenderer, LineEndsStayAsTheyAreAndControlBytesBecomeGlyphs) {
    struct Case {
        std::string_view listing;
        std::string_view text;
    };
    const Case cases[] = {
        {"", ""},
        {"a\r\nb\nc\r\n", "a\r\nb\nc\r\n"},
        {"\n\r\n\n", "\n\r\n\n"},
        // A lone CR and the bytes of an escape sequence are shown, never sent.
        {"a\rb", "a\u266ab"},
        {"\r\r\n", "\u266a\r\n"},
        {"\x1b[2J\x1b]0;title\x07", "\u2190[2J\u2190]0;title\u2022"},
        {std::string_view("a\x00z\x7f\x1a", 5), "a z\u2302\u2192"},
        {"\xb0\xb1\xb2\xdb\xdc\xdf\xe1\xff", "\u2591\u2592\u2593\u2588\u2584\u2580\u00df\u00a0"},
        // A colour switch is dropped; what is no colour switch stays as the text it is.
        {"|01a|15b|07", "ab"},
        {"|00|16|9|ZZ|", "|00|16|9|ZZ|"},
        {"||01|1\r\n|0", "||1\r\n|0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.listing)));
        for (std::size_t blockSize = 1; blockSize <= c.listing.size() + 1; ++blockSize) {
            SCOPED_TRACE(testing::Message() << "block size " << blockSize);
            EXPECT_EQ(renderedInBlocks<TextRenderer>(c.listing, blockSize), c.text);
        }
    }
}

} // namespace
} // namespace vexlin
