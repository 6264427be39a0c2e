#ifndef VEXLIN_PLATFORM_CLOCK_H
#define VEXLIN_PLATFORM_CLOCK_H

namespace vexlin {

/// A calendar date with a four-digit year.
struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

/// The system date.
class Clock {
public:
    virtual ~Clock() = default;
    /// Today's local date.
    virtual CalendarDate today() = 0;
};

/// A local date and time of day, to the second.
struct LocalTime {
    CalendarDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

/// The local time for the lines of a log.
class LogClock {
public:
    virtual ~LogClock() = default;
    /// The local time now.
    virtual LocalTime now() = 0;
};

} // namespace vexlin

#endif
