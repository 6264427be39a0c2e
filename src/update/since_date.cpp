#include "update/since_date.h"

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

/// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

/// A date whose parts may lie far outside the program's window.
struct Civil {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
};

/// The date of a count of days since 1970-01-01 (the inverse of daysFromCivil).
Civil civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    Civil civil;
    civil.day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    civil.month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    civil.year = yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0);
    return civil;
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
    // In 64-bit day numbers any 32-bit count moves a date of the window without overflow.
    const Civil since = civilFromDays(daysFromCivil(today.year, today.month, today.day) - days);
    if (!inRange(since.year, firstDateYear, lastDateYear)) {
        return std::nullopt;
    }
    return CalendarDate{static_cast<int>(since.year), static_cast<int>(since.month),
                        static_cast<int>(since.day)};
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
