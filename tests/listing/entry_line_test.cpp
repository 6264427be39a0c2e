#include "listing/entry_line.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vexlin {
namespace {

std::vector<std::string> namesOf(std::string_view line) {
    const EntryLineNames found(line);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < found.size(); ++i) {
        names.emplace_back(found[i]);
    }
    return names;
}

TEST(EntryLineNames, TheWritersLayoutFirstThenTheTwelveCharactersBehindTheCode) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string_view line;
        Names names;
    };
    const Case cases[] = {
        // Padded names with each kind of points-or-status column.
        {"|04FOO     .ZIP      |050  |0601/01/95  |07Text", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP     |0525  |06", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP    |05-25  |06", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP   |051234  |06", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP|0512345  |06", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP|05-12345  |06", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP |05UnValid |06", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP |05OffLine |06", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP |05Resume! |06", {"FOO     .ZIP"}},
        // Short names, as some tools store them, and names with blanks behind them.
        {"|04AB.TXT      |050  |0601/01/95  |07Text", {"AB.TXT", "AB.TXT      "}},
        {"|04AB.TXT       |050  |06", {"AB.TXT ", "AB.TXT      "}},
        {"|04AB.TXT |05UnValid |06", {"AB.TXT", "AB.TXT |05Un"}},
        {"|04AB.TXT  |05UnValid |06", {"AB.TXT ", "AB.TXT  |05U"}},
        {"|04AB.TXT|0512345  |06", {"AB.TXT", "AB.TXT|05123"}},
        {"|04AB.TXT |0512345  |06", {"AB.TXT ", "AB.TXT |0512"}}, // one blank pads no number
        {"|04      |050  |06", {"", "      |050  "}},
        // Twelve blanks: six of them pad the one digit, and the name is the other six.
        {"|04            |050  |06", {"      ", "            "}},
        {"|04AAAAAAAAAAAAA      |050  |06", {"AAAAAAAAAAAA"}}, // 13 characters
        // Not the writer's column, or nothing behind it: the twelve characters alone.
        {"|04FOO     .ZIP      |050  ", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP      |050 |06", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP     |050  |06", {"FOO     .ZIP"}},   // five blanks before one digit
        {"|04FOO     .ZIP       |050  |06", {"FOO     .ZIP"}}, // seven
        {"|04FOO     .ZIP      |05x  |06", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP      |05-  |06", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP |05Deleted |06", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP|051234567  |06", {"FOO     .ZIP"}},
        {"|04FOO     .ZIP is new this week", {"FOO     .ZIP"}},
        // Tabs count up to the next multiple of 8, as editors that turn blanks into tabs leave
        // a line; the writer's layout never holds one.
        {"|04FOO\t   .ZIP\t |050  |0601/01/95  |07Text", {"FOO     .ZIP"}},
        {"|04FOOBAR  .ZIP\t|050  |06", {"FOOBAR  .ZIP"}},
        {"|04FOO\t\t|050  |06", {"FOO         "}},
        {"   FOO     .ZIP      |050  |06", {}},
        {"|04", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        EXPECT_EQ(namesOf(c.line), c.names);
    }
}

TEST(EntryLineShape, WholeEntryLinesAndContinuationLines) {
    struct Case {
        std::string_view line;
        bool entryLine;
        bool continuation;
    };
    const std::string indent31(31, ' ');
    const std::string indent33(33, ' ');
    const std::string descriptionLine = indent31 + "|07more text";
    const std::string uploaderLine = indent33 + "|08U\\L by SYSOP on 01/01/95";
    const std::string emptyDescription = indent31 + "|07";
    const std::string shortIndent = std::string(30, ' ') + "|07more";
    const std::string otherIndent = std::string(32, ' ') + "|07more";
    const std::string noSwitch = indent31 + "more text";
    const Case cases[] = {
        {"|04FOO     .ZIP      |050  |0601/01/95  |07Text", true, false},
        {"|04FOO     .ZIP      |050  |0601/01/95  |07", true, false},
        {"|04AB.TXT |05OffLine |06  |07", true, false},                  // an empty date
        {"|04FOO     .ZIP      |050  |06Jan 1st 95  |07", false, false}, // a date of 10
        {"|04FOO     .ZIP      |050  |0601/01/95 |07Text", false, false},
        {"|04FOO     .ZIP      |050  |0601/01/95  Text", false, false},
        {"|04FOO     .ZIP is new this week", false, false},
        {"|09--------------------", false, false},
        {descriptionLine, false, true},
        {uploaderLine, false, true},
        {emptyDescription, false, true},
        {shortIndent, false, false},
        {otherIndent, false, false},
        {noSwitch, false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        EXPECT_EQ(hasEntryLineShape(c.line), c.entryLine);
        EXPECT_EQ(hasContinuationShape(c.line), c.continuation);
    }
    // The shape is that of the name's length only.
    EXPECT_TRUE(hasEntryLineShape("|04AB.TXT      |050  |0601/01/95  |07", 6));
    EXPECT_FALSE(hasEntryLineShape("|04AB.TXT      |050  |0601/01/95  |07", 7));
    EXPECT_FALSE(hasEntryLineShape("|04AB.TXT      |050  |0601/01/95  |07", 12));
}

} // namespace
} // namespace vexlin
