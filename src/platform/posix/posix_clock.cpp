#include "platform/posix/posix_clock.h"

#include <ctime>

namespace vexlin {

CalendarDate localDateOf(long long secondsSinceEpoch) {
    const auto stamp = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    if (localtime_r(&stamp, &local) == nullptr) {
        return CalendarDate{};
    }
    return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

CalendarDate PosixClock::today() {
    return localDateOf(static_cast<long long>(std::time(nullptr)));
}

LocalTime PosixLogClock::now() {
    const std::time_t stamp = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&stamp, &local) == nullptr) {
        return LocalTime{};
    }
    return LocalTime{CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                     local.tm_hour, local.tm_min, local.tm_sec};
}

} // namespace vexlin
