// Fuzzes the date rules of the "/N" updates: sinceDateOfArgument, uploadDateOf, isNewSince,
// fullYearOf and daysBefore with any day count and any today, against plain readings of the
// rules and std::chrono's calendar.
//
// Input: a mode byte, a little-endian 32-bit day count, today and a since-date (each three
// 32-bit numbers when the mode's bit 0 or 1 is set, else three bytes near the valid window),
// then the text taken as a "/N" argument and as a stored upload date.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>

#include "fuzz_support.h"
#include "text/parse_whole_number.h"
#include "update/since_date.h"

namespace vexlin {

namespace {

/// A date from the input: any three 32-bit numbers when raw, else one near the window.
CalendarDate takeDate(FuzzBytes& input, bool raw) {
    if (raw) {
        const std::int32_t year = input.takeInteger<std::int32_t>();
        const std::int32_t month = input.takeInteger<std::int32_t>();
        const std::int32_t day = input.takeInteger<std::int32_t>();
        return {year, month, day};
    }
    // Just around the window and the month and day ranges, where the edges are.
    const int year = 1975 + input.takeByte() % 110;
    const int month = input.takeByte() % 14;
    const int day = input.takeByte() % 33;
    return {year, month, day};
}

/// Characters position..position+length-1 of text, as far as text reaches.
std::string_view field(std::string_view text, std::size_t position, std::size_t length) {
    return position < text.size() ? text.substr(position, length) : std::string_view();
}

/// True for a year of 1980..2079, a month of 1..12 and a day of 1..31.
bool inWindow(const CalendarDate& date) {
    return date.year >= 1980 && date.year <= 2079 && date.month >= 1 && date.month <= 12 &&
           date.day >= 1 && date.day <= 31;
}

/// The day number of a date whose day may run past its month's end, counted on from day 1.
std::int64_t dayNumber(const CalendarDate& date) {
    using namespace std::chrono;
    const sys_days first = year{date.year} / month{static_cast<unsigned>(date.month)} / 1;
    return first.time_since_epoch().count() + date.day - 1;
}

/// The calendar date of a day number of std::chrono's system clock.
CalendarDate dateOfDayNumber(std::int64_t number) {
    using namespace std::chrono;
    const year_month_day date{sys_days{days{number}}};
    return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day()))};
}

/// A date of the window that names a day of its month; the window check keeps std::chrono's
/// narrow month and day types from wrapping.
bool isRealDate(const CalendarDate& date) {
    using namespace std::chrono;
    return inWindow(date) &&
           year_month_day{year{date.year}, month{static_cast<unsigned>(date.month)},
                          day{static_cast<unsigned>(date.day)}}
               .ok();
}

/// Checks daysBefore against day numbers counted by std::chrono.
void checkDaysBefore(const CalendarDate& today, std::int32_t count) {
    const std::optional<CalendarDate> since = daysBefore(today, count);
    if (!inWindow(today)) {
        fuzzCheck(!since, "daysBefore accepts a today outside the window");
        return;
    }
    const std::int64_t target = dayNumber(today) - count;
    const bool inside = target >= dayNumber({1980, 1, 1}) && target <= dayNumber({2079, 12, 31});
    fuzzCheck(since.has_value() == inside, "daysBefore accepts or rejects wrongly");
    if (since) {
        fuzzCheck(*since == dateOfDayNumber(target), "daysBefore gives the wrong date");
        fuzzCheck(isRealDate(*since) && isValidSinceDate(*since), "daysBefore gives a bad date");
    }
}

/// 80..99 are 1980..1999 and 0..79 are 2000..2079; nothing else has a year.
std::optional<int> referenceFullYear(std::int64_t twoDigits) {
    if (twoDigits < 0 || twoDigits > 99) {
        return std::nullopt;
    }
    return static_cast<int>(twoDigits >= 80 ? 1900 + twoDigits : 2000 + twoDigits);
}

/// Month at characters 1-2, day at 4-5, year at 7-8 or four digits at 7-10.
std::optional<CalendarDate> referenceSinceDate(std::string_view argument) {
    const ParsedNumber month = parseWholeNumber(field(argument, 0, 2));
    const ParsedNumber day = parseWholeNumber(field(argument, 3, 2));
    if (!month.ok || !day.ok) {
        return std::nullopt;
    }
    CalendarDate date{0, month.value, day.value};
    const std::string_view four = field(argument, 6, 4);
    if (four.size() == 4 && four.find_first_not_of("0123456789") == std::string_view::npos) {
        date.year =
            (four[0] - '0') * 1000 + (four[1] - '0') * 100 + (four[2] - '0') * 10 + (four[3] - '0');
    } else {
        const ParsedNumber year = parseWholeNumber(field(argument, 6, 2));
        const std::optional<int> fullYear =
            year.ok ? referenceFullYear(year.value) : std::optional<int>();
        if (!fullYear) {
            return std::nullopt;
        }
        date.year = *fullYear;
    }
    return inWindow(date) ? std::optional<CalendarDate>(date) : std::nullopt;
}

/// "MM/DD/YY" with month 1..12, day 1..31 and a two-digit year, each field a number.
std::optional<CalendarDate> referenceUploadDate(std::string_view stored) {
    const ParsedNumber month = parseWholeNumber(field(stored, 0, 2));
    const ParsedNumber day = parseWholeNumber(field(stored, 3, 2));
    const ParsedNumber year = parseWholeNumber(field(stored, 6, 2));
    if (!month.ok || !day.ok || !year.ok || month.value < 1 || month.value > 12 || day.value < 1 ||
        day.value > 31) {
        return std::nullopt;
    }
    const std::optional<int> fullYear = referenceFullYear(year.value);
    if (!fullYear) {
        return std::nullopt;
    }
    return CalendarDate{*fullYear, month.value, day.value};
}

} // namespace

} // namespace vexlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexlin;
    FuzzBytes input(data, size);
    const std::uint8_t mode = input.takeByte();
    const std::int32_t count = input.takeInteger<std::int32_t>();
    const CalendarDate today = takeDate(input, (mode & 1u) != 0);
    const CalendarDate since = takeDate(input, (mode & 2u) != 0);
    const std::string_view text = input.rest();

    // The one count whose negation does not fit stands for itself.
    const bool negatable = count != std::numeric_limits<std::int32_t>::min();
    checkDaysBefore(today, count);
    checkDaysBefore(today, negatable ? -count : count);
    checkDaysBefore(since, count);
    if (const std::optional<CalendarDate> back = daysBefore(today, count)) {
        // Going back and forth by the same count returns to a real today.
        if (negatable && isRealDate(today)) {
            fuzzCheck(daysBefore(*back, -count) == today, "daysBefore does not invert");
        }
    }

    fuzzCheck(fullYearOf(count) == referenceFullYear(count), "fullYearOf");
    fuzzCheck(isValidSinceDate(today) == inWindow(today), "isValidSinceDate");

    const std::optional<CalendarDate> argumentDate = sinceDateOfArgument(text);
    fuzzCheck(argumentDate == referenceSinceDate(text), "sinceDateOfArgument");
    if (argumentDate) {
        fuzzCheck(isValidSinceDate(*argumentDate), "sinceDateOfArgument gives an invalid date");
    }

    const std::optional<CalendarDate> upload = uploadDateOf(text);
    fuzzCheck(upload == referenceUploadDate(text), "uploadDateOf");
    const bool expectedNew = upload && std::tuple(upload->year, upload->month, upload->day) >=
                                           std::tuple(since.year, since.month, since.day);
    fuzzCheck(isNewSince(text, since) == expectedNew, "isNewSince");
    return 0;
}
