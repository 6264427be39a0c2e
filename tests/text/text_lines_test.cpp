#include "text/text_lines.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vexlin {
namespace {

/// Every line the reader gives until it reports the end.
std::vector<std::string> allLines(std::string_view text, std::size_t limit) {
    TextLineReader reader(text);
    std::vector<std::string> lines;
    while (!reader.atEnd()) {
        lines.push_back(reader.readLine(limit));
    }
    return lines;
}

TEST(TextLineReader, SplitsAtCarriageReturnsAndStopsAtControlZ) {
    struct Case {
        std::string_view text;
        std::size_t limit;
        std::vector<std::string> expected;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {""sv, 10, {}},
        {"ONE"sv, 10, {"ONE"}},
        {"ONE\r\nTWO\r\n"sv, 10, {"ONE", "TWO"}},
        {"ONE\rTWO\r"sv, 10, {"ONE", "TWO"}},
        // An LF alone ends a line as a CR does; one right behind a CR goes with it.
        {"ONE\nTWO\n"sv, 10, {"ONE", "TWO"}},
        {"ONE\nTWO\r\n"sv, 10, {"ONE", "TWO"}},
        {"\nONE\r\n\nTWO"sv, 10, {"", "ONE", "", "TWO"}},
        {"ONE\n\rTWO"sv, 10, {"ONE", "", "TWO"}},
        {"ONE\r\n\nTWO"sv, 10, {"ONE", "", "TWO"}},
        {"ONE\r\r\nTWO"sv, 10, {"ONE", "", "TWO"}},
        {"\n"sv, 10, {""}},
        {"ONE\n\x1ATWO"sv, 10, {"ONE"}},
        {"ONE\r\n\r\n\r\nTWO"sv, 10, {"ONE", "", "", "TWO"}},
        {"\r\n"sv, 10, {""}},
        {"ONE\r\n\x1AREST\r\n"sv, 10, {"ONE"}},
        {"ON\x1A"
         "E\r\nTWO"sv,
         10,
         {"ON"}},
        {"\x1A"
         "ONE"sv,
         10,
         {}},
        {"ONE\r\x1A"sv, 10, {"ONE"}},
        // A NUL is an ordinary byte.
        {"A\0B\r\n"sv, 10, {std::string("A\0B", 3)}},
        // A line over the limit is cut, and its rest does not become a line of its own.
        {"ABCDEFGHIJ\r\nXY"sv, 4, {"ABCD", "XY"}},
        {"ABCD\r\nXY"sv, 4, {"ABCD", "XY"}},
        {"ABCDE\nFG\r\nXY"sv, 4, {"ABCD", "FG", "XY"}},
        {"ABCDEFGHIJ\nXY\n"sv, 4, {"ABCD", "XY"}},
        {"ABCDEFGH\x1AXY\r\n"sv, 4, {"ABCD"}},
        {"ABCDEFGH"sv, 4, {"ABCD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text \"" << testing::PrintToString(std::string(c.text))
                                        << "\" limit " << c.limit);
        EXPECT_EQ(allLines(c.text, c.limit), c.expected);
    }
}

TEST(TextLineReader, FindsTheLineEndAtEveryPlaceOfALongLine) {
    // The bytes in front of the line end are ones that differ from CR, LF or 0x1A by one bit,
    // or only by the high bit, which a search that tests several bytes at once could mistake.
    const std::string nearMisses("\x0C\x0E\x0B\x09\x8D\x8A\x9A\x1B\x18\x2A\x4D\xFF\x00", 13);
    for (std::size_t length = 0; length <= 40; ++length) {
        std::string line;
        for (std::size_t i = 0; i < length; ++i) {
            line += nearMisses[(i * 7 + length) % nearMisses.size()];
        }
        SCOPED_TRACE(testing::Message() << "line of " << length << " bytes");
        EXPECT_EQ(allLines(line, 255),
                  (length == 0 ? std::vector<std::string>{} : std::vector<std::string>{line}));
        EXPECT_EQ(allLines(line + "\rNEXT", 255), (std::vector<std::string>{line, "NEXT"}));
        EXPECT_EQ(allLines(line + "\nNEXT", 255), (std::vector<std::string>{line, "NEXT"}));
        EXPECT_EQ(allLines(line + "\r\nNEXT", 255), (std::vector<std::string>{line, "NEXT"}));
        EXPECT_EQ(allLines(line + "\x1ANEXT\r\n", 255),
                  (length == 0 ? std::vector<std::string>{} : std::vector<std::string>{line}));
    }
}

TEST(TextLineReader, ReadingAtTheEndGivesEmptyLines) {
    TextLineReader reader("ONE\r\n\x1ATWO");
    EXPECT_EQ(reader.readLine(255), "ONE");
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readLine(255), "");
    EXPECT_EQ(reader.readLine(255), "");
    EXPECT_TRUE(reader.atEnd());
}

TEST(ListingFieldText, OnlyTheBytesThatEndALineOrTheTextBecomeBlanks) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view field;
        std::string_view text;
    };
    const Case cases[] = {
        {"", ""},
        {"Plain text", "Plain text"},
        {"one\r|04GOOD2   .TXT", "one |04GOOD2   .TXT"},
        {"cut\x1Ahere", "cut here"},
        {"\r\n\x1A", "   "},
        {"line\nfeed", "line feed"},
        {"tab\tesc\x1B\xC4\0"sv, "tab\tesc\x1B\xC4\0"sv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.field)));
        EXPECT_EQ(listingFieldText(c.field), c.text);
    }
}

} // namespace
} // namespace vexlin
