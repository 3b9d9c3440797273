#include "Timestamp.h"

#include <ctime>

std::int64_t Timestamp::GetCurrentTimeStamp() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t Timestamp::GetCurrentTimeZone() { return TimeZoneAt(GetCurrentTimeStamp()); }

std::int64_t Timestamp::TimeZoneAt(std::int64_t seconds) {
    tzset();  // TZ may have changed since the last call
    // The C library knows the zone's offset at that moment, daylight saving
    // included; rebuilding it from mktime and tm_isdst gets the sign wrong.
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) {
        return 0;
    }
    return static_cast<std::int64_t>(local.tm_gmtoff);
}
