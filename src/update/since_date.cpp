#include "update/since_date.h"

#include <chrono>
#include <cstddef>
#include <tuple>

#include "text/parse_whole_number.h"

namespace vexlin {

namespace {

/// Characters position..position+length-1 (counted from 0) of text, as far as text reaches.
std::string_view field(std::string_view text, std::size_t position, std::size_t length) {
    return position < text.size() ? text.substr(position, length) : std::string_view();
}

/// True when text is exactly count decimal digits.
bool isDecimalDigits(std::string_view text, std::size_t count) {
    if (text.size() != count) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

/// True when low <= value <= high.
bool inRange(std::int64_t value, std::int64_t low, std::int64_t high) {
    return value >= low && value <= high;
}

// A count of days takes 64 bits here, so that any 32-bit count moves a date of the window
// without overflow.
static_assert(sizeof(std::chrono::days::rep) >= 8);

/// The day of a date of the window whose day may run past its month's end (February 31st):
/// counted on from the first of its month.
std::chrono::sys_days dayOf(const CalendarDate& date) {
    using namespace std::chrono;
    return sys_days{year{date.year} / month{static_cast<unsigned>(date.month)} / 1} +
           days{date.day - 1};
}

} // namespace

std::optional<int> fullYearOf(std::int32_t twoDigitYear) {
    if (!inRange(twoDigitYear, 0, 99)) {
        return std::nullopt;
    }
    return twoDigitYear >= 80 ? 1900 + twoDigitYear : 2000 + twoDigitYear;
}

bool isValidSinceDate(const CalendarDate& date) {
    return inRange(date.year, firstDateYear, lastDateYear) && inRange(date.month, 1, 12) &&
           inRange(date.day, 1, 31);
}

std::optional<CalendarDate> sinceDateOfArgument(std::string_view argument) {
    const std::string_view firstEight = argument.substr(0, 8);
    const ParsedNumber month = parseWholeNumber(field(firstEight, 0, 2));
    if (!month.ok) {
        return std::nullopt;
    }
    const ParsedNumber day = parseWholeNumber(field(firstEight, 3, 2));
    if (!day.ok) {
        return std::nullopt;
    }
    CalendarDate date{0, month.value, day.value};
    const std::string_view fourDigitYear = field(argument, 6, 4);
    if (isDecimalDigits(fourDigitYear, 4)) {
        date.year = parseWholeNumber(fourDigitYear).value;
    } else {
        const ParsedNumber year = parseWholeNumber(field(firstEight, 6, 2));
        if (!year.ok) {
            return std::nullopt;
        }
        const std::optional<int> fullYear = fullYearOf(year.value);
        if (!fullYear) {
            return std::nullopt;
        }
        date.year = *fullYear;
    }
    if (!isValidSinceDate(date)) {
        return std::nullopt;
    }
    return date;
}

std::optional<CalendarDate> daysBefore(const CalendarDate& today, std::int32_t days) {
    if (!isValidSinceDate(today)) {
        return std::nullopt;
    }
    const std::chrono::sys_days since = dayOf(today) - std::chrono::days{days};
    // Tested before the conversion: year_month_day holds a year of 16 bits only.
    if (since < dayOf({firstDateYear, 1, 1}) || since > dayOf({lastDateYear, 12, 31})) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{since};
    return CalendarDate{static_cast<int>(date.year()),
                        static_cast<int>(static_cast<unsigned>(date.month())),
                        static_cast<int>(static_cast<unsigned>(date.day()))};
}

std::optional<CalendarDate> uploadDateOf(std::string_view storedDate) {
    const ParsedNumber month = parseWholeNumber(field(storedDate, 0, 2));
    const ParsedNumber day = parseWholeNumber(field(storedDate, 3, 2));
    const ParsedNumber year = parseWholeNumber(field(storedDate, 6, 2));
    if (!month.ok || !day.ok || !year.ok || !inRange(month.value, 1, 12) ||
        !inRange(day.value, 1, 31)) {
        return std::nullopt;
    }
    const std::optional<int> fullYear = fullYearOf(year.value);
    if (!fullYear) {
        return std::nullopt;
    }
    return CalendarDate{*fullYear, month.value, day.value};
}

CalendarDate noLaterThan(const CalendarDate& date, const CalendarDate& today) {
    const auto key = [](const CalendarDate& d) { return std::tie(d.year, d.month, d.day); };
    return key(date) > key(today) ? today : date;
}

bool isNewSince(std::string_view storedDate, const CalendarDate& since) {
    const std::optional<CalendarDate> date = uploadDateOf(storedDate);
    if (!date) {
        return false;
    }
    if (date->year != since.year) {
        return date->year > since.year;
    }
    if (date->month != since.month) {
        return date->month > since.month;
    }
    return date->day >= since.day;
}

} // namespace vexlin
