#include "update/since_date.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace vexlin {
namespace {

std::string spelled(const std::optional<CalendarDate>& date) {
    if (!date) {
        return "rejected";
    }
    return std::to_string(date->year) + "-" + std::to_string(date->month) + "-" +
           std::to_string(date->day);
}

TEST(SinceDateOfArgument, FieldsAtFixedCharactersTwoOrFourDigitYears) {
    struct Case {
        std::string_view argument;
        std::string_view expected;
    };
    const Case cases[] = {
        {"12/25/95", "1995-12-25"},    // the plain form
        {"12-25-95", "1995-12-25"},    // separators are not looked at
        {"12/25/95XYZ", "1995-12-25"}, // only the first 8 characters count
        {"12/25/95/1", "1995-12-25"},  // characters 7 to 10 are not four digits
        {"12/25/05", "2005-12-25"},    // 00..79 are 2000..2079
        {"01/01/80", "1980-1-1"},      // first day of the window
        {"12/31/79", "2079-12-31"},    // last day of the window
        {"12/25/1995", "1995-12-25"},  // four-digit year
        {"12/25/2005", "2005-12-25"},  // four-digit year after 1999
        {"01/01/1980", "1980-1-1"},    // four digits, first day of the window
        {"12/31/2079", "2079-12-31"},  // four digits, last day of the window
        {"12/25/19956", "1995-12-25"}, // four digits at 7 to 10, the rest ignored
        {"12/25/1979", "rejected"},    // below the window
        {"12/25/2080", "rejected"},    // above the window
        {"12/25/9512", "rejected"},    // four digits: the year 9512
        {" 5/ 3/95", "1995-5-3"},      // leading blanks are allowed in a field
        {"02/31/95", "1995-2-31"},     // the day is not tested against its month
        {"1/5/95", "rejected"},        // characters 1-2 "1/" are not a number
        {"13/01/95", "rejected"},      // month above 12
        {"00/01/95", "rejected"},      // month 0
        {"12/32/95", "rejected"},      // day above 31
        {"12/00/95", "rejected"},      // day 0
        {"AB/25/95", "rejected"},      // month not a number
        {"12/XY/95", "rejected"},      // day not a number
        {"12/25/XY", "rejected"},      // year not a number
        {"12/25/-5", "rejected"},      // a number, but no two-digit year
        {"12/25/", "rejected"},        // the year field is empty
        {"12/25", "rejected"},         // no year field at all
        {"", "rejected"},              // nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "argument \"" << c.argument << "\"");
        EXPECT_EQ(spelled(sinceDateOfArgument(c.argument)), c.expected);
    }
}

TEST(IsNewSince, WholeDatesComparedAcrossMonthYearAndCentury) {
    struct Case {
        CalendarDate since;
        std::string_view stored;
        bool isNew;
    };
    const Case cases[] = {
        {{1995, 12, 15}, "12/15/95", true}, // the since-date itself
        {{1995, 12, 15}, "12/14/95", false},
        {{1995, 12, 15}, "12/20/95", true},
        {{1995, 12, 15}, "11/30/95", false},
        {{1995, 12, 15}, "01/20/96", true}, // a later year with a smaller month
        {{1995, 12, 15}, "12/10/96", true}, // a later year with a smaller day
        {{1995, 12, 15}, "12/20/94", false},
        {{1995, 12, 15}, "12/31/98", true},
        {{1999, 12, 31}, "12/31/99", true},
        {{1999, 12, 31}, "12/30/99", false},
        {{1999, 12, 31}, "01/01/00", true}, // 2000 follows 1999
        {{2000, 1, 1}, "12/31/99", false},
        {{2000, 1, 1}, "01/01/00", true},
        {{2000, 1, 1}, "05/05/79", true},  // 2079
        {{2000, 1, 1}, "01/01/80", false}, // 1980
        {{2024, 3, 1}, "02/29/24", false},
        {{2024, 3, 1}, "03/01/24", true},
        {{1980, 1, 1}, "01/01/80", true},
        {{1980, 1, 1}, "12/31/79", true}, // 2079, not 1979
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "since " << spelled(c.since) << " record \"" << c.stored << "\"");
        EXPECT_EQ(isNewSince(c.stored, c.since), c.isNew);
    }
}

TEST(IsNewSince, UnreadableRecordDatesAreNeverNew) {
    const CalendarDate earliest{1980, 1, 1};
    const std::string_view dates[] = {
        "",         "1/5/95",   "13/01/95", "00/01/95", "12/32/95", "12/00/95",
        "AB/CD/EF", "12/25/-1", "12/25/XX", "12/25",    "  /  /  ", "12/25/+",
    };
    for (const std::string_view stored : dates) {
        SCOPED_TRACE(testing::Message() << "record \"" << stored << "\"");
        EXPECT_FALSE(isNewSince(stored, earliest));
    }
    // Leading blanks in a field still read as a number.
    EXPECT_TRUE(isNewSince(" 5/ 3/ 5", CalendarDate{2005, 5, 3}));
}

TEST(DaysBefore, CalendarDaysBackAcrossMonthYearAndLeapDays) {
    struct Case {
        CalendarDate today;
        std::int32_t days;
        std::string_view expected;
    };
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t least = std::numeric_limits<std::int32_t>::min();
    const Case cases[] = {
        {{1995, 3, 5}, 0, "1995-3-5"},
        {{1995, 3, 5}, 4, "1995-3-1"},
        {{1995, 3, 5}, 5, "1995-2-28"},
        {{1995, 3, 5}, 32, "1995-2-1"},
        {{1995, 3, 5}, 33, "1995-1-31"}, // two months back
        {{2024, 3, 1}, 1, "2024-2-29"},  // leap year
        {{2023, 3, 1}, 1, "2023-2-28"},
        {{2000, 3, 1}, 1, "2000-2-29"}, // a century that is a leap year
        {{2000, 1, 1}, 1, "1999-12-31"},
        {{1996, 1, 5}, 10, "1995-12-26"},
        {{2024, 6, 15}, 365, "2023-6-16"}, // passes 2024-02-29
        {{2024, 6, 15}, 366, "2023-6-15"},
        {{2025, 3, 1}, 365, "2024-3-1"},
        {{1980, 1, 5}, 4, "1980-1-1"},
        {{1980, 1, 5}, 5, "rejected"},      // 1979-12-31
        {{2079, 12, 30}, -1, "2079-12-31"}, // a negative count goes ahead
        {{2079, 12, 30}, -2, "rejected"},   // 2080-01-01
        {{1995, 3, 5}, -30, "1995-4-4"},
        // A day past its month's end counts on into the next month.
        {{1995, 2, 31}, 0, "1995-3-3"},
        {{1996, 2, 31}, 1, "1996-3-1"},
        {{2024, 6, 15}, most, "rejected"},
        {{2024, 6, 15}, least, "rejected"},
        {{2080, 1, 5}, 10, "rejected"}, // today outside the window
        {{1979, 12, 31}, -1, "rejected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "today " << spelled(c.today) << " N " << c.days);
        EXPECT_EQ(spelled(daysBefore(c.today, c.days)), c.expected);
    }
}

TEST(IsValidSinceDate, WindowMonthAndDayLimits) {
    struct Case {
        CalendarDate date;
        bool valid;
    };
    const Case cases[] = {
        {{1980, 1, 1}, true},  {{2079, 12, 31}, true}, {{1979, 12, 31}, false},
        {{2080, 1, 1}, false}, {{1995, 0, 1}, false},  {{1995, 13, 1}, false},
        {{1995, 1, 0}, false}, {{1995, 1, 32}, false}, {{1995, 2, 31}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << spelled(c.date));
        EXPECT_EQ(isValidSinceDate(c.date), c.valid);
    }
}

} // namespace
} // namespace vexlin
