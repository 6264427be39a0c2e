#ifndef VEXLIN_PLATFORM_POSIX_POSIX_CLOCK_H
#define VEXLIN_PLATFORM_POSIX_POSIX_CLOCK_H

#include "platform/clock.h"

namespace vexlin {

/// The system clock in the local time zone.
class PosixClock final : public Clock {
public:
    CalendarDate today() override;
};

/// The local time of the system clock.
class PosixLogClock final : public LogClock {
public:
    LocalTime now() override;
};

/// The local calendar date of a time stamp (seconds since 1970).
CalendarDate localDateOf(long long secondsSinceEpoch);

} // namespace vexlin

#endif
