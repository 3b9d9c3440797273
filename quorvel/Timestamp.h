// The computer's own clock and time zone, for the "current" set options.
#pragma once

#include <cstdint>

class Timestamp {
public:
    virtual ~Timestamp() = default;

    // Seconds since 1970-01-01 UTC.
    static std::int64_t GetCurrentTimeStamp();
    // Seconds east of UTC now, daylight saving included.
    static std::int64_t GetCurrentTimeZone();
    // Seconds east of UTC at the given moment in the local time zone (TZ).
    static std::int64_t TimeZoneAt(std::int64_t seconds);
};
