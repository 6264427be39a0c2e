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

} // namespace vexlin

#endif
