#ifndef VEXLIN_UPDATE_SINCE_DATE_H
#define VEXLIN_UPDATE_SINCE_DATE_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/clock.h"

namespace vexlin {

/// The first and last year a since-date, the system date or a listing stamp may have.
inline constexpr int firstDateYear = 1980;
inline constexpr int lastDateYear = 2079;

/// The four-digit year of a two-digit year: 80..99 are 1980..1999, 0..79 are 2000..2079; empty
/// for a number outside 0..99.
std::optional<int> fullYearOf(std::int32_t twoDigitYear);

/// True when the year lies in 1980..2079, the month in 1..12 and the day in 1..31 (the day is
/// not tested against the length of its month).
bool isValidSinceDate(const CalendarDate& date);

/// The since-date of a "/N" argument: "MM/DD/YY" (characters 1-2, 4-5 and 7-8, the separators
/// not looked at, anything behind the 8th character ignored) or "MM/DD/YYYY" (four digits at
/// characters 7 to 10). Empty when a field is not a number or the date is not valid.
std::optional<CalendarDate> sinceDateOfArgument(std::string_view argument);

/// The date days calendar days before today (after it for a negative count), leap years
/// counted. Empty when today or the result is not a valid since-date.
std::optional<CalendarDate> daysBefore(const CalendarDate& today, std::int32_t days);

/// A stored "MM/DD/YY" upload date as a full date; empty when a field is not a number, the year
/// is not 0..99, the month not 1..12 or the day not 1..31.
std::optional<CalendarDate> uploadDateOf(std::string_view storedDate);

/// date, or today when date lies after today: a stamp from a clock that once ran ahead counts
/// as made today.
CalendarDate noLaterThan(const CalendarDate& date, const CalendarDate& today);

/// True when the stored upload date is on or after since; an unreadable date is never new.
bool isNewSince(std::string_view storedDate, const CalendarDate& since);

} // namespace vexlin

#endif
