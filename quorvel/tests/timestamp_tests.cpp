/*
 * Checks the offset from UTC at chosen moments, then the current time and zone. The zone is
 * process-wide state taken from TZ, so each check sets it through a scoped object that restores it
 * before the next one.
 */
#include "Timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
class ScopedTz {
public:
    explicit ScopedTz(const std::string& zone) {
        if (const char* old = std::getenv("TZ")) {
            // The text is copied because setenv may invalidate the pointer that getenv returned.
            old_ = old;
        }
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ScopedTz() {
        // An unset TZ and an empty one mean different things to the C library, so a variable that
        // was absent is removed again, not set to an empty string.
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

// Offsets checked against Python's zoneinfo over the same tz database.
TEST(TimestampTest, OffsetAtMomentsInAndOutOfDaylightSaving) {
    struct Case {
        const char* zone;
        const char* when;
        std::int64_t utc;
        std::int64_t offset;
    };
    // Offsets are seconds east of UTC. The two Berlin moments one second apart pin the exact
    // switch from 3600 to 7200, and the older Sao Paulo dates show that the rules of that year
    // apply, not today's.
    const Case cases[] = {
        {"America/Sao_Paulo", "2024-07-15, no daylight saving since 2019", 1721001600, -10800},
        {"America/Sao_Paulo", "2018-01-15, daylight saving", 1515974400, -7200},
        {"America/Sao_Paulo", "2018-07-15, standard time", 1531612800, -10800},
        {"Europe/Berlin", "2024-01-15, standard time", 1705276800, 3600},
        {"Europe/Berlin", "2024-07-15, daylight saving", 1721001600, 7200},
        {"Europe/Berlin", "last second before the change", 1711846799, 3600},
        {"Europe/Berlin", "first second after the change", 1711846800, 7200},
        {"America/Santiago", "2024-07-15, standard time", 1721001600, -14400},
        {"America/Santiago", "2024-01-15, daylight saving", 1705276800, -10800},
        {"UTC", "any time", 1721001600, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.when);
        ScopedTz tz(c.zone);
        EXPECT_EQ(Timestamp::TimeZoneAt(c.utc), c.offset);
    }
}

TEST(TimestampTest, CurrentValuesFollowTheSystemClockAndZone) {
    const std::int64_t before = std::time(nullptr);
    const std::int64_t now = Timestamp::GetCurrentTimeStamp();
    // The clock is read before and after, so the value is bounded without assuming that all calls
    // fall within one second.
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::time(nullptr));

    // A zone without daylight saving has one offset whatever the date.
    ScopedTz tz("Etc/GMT+3");
    EXPECT_EQ(Timestamp::GetCurrentTimeZone(), -10800);
}

}  // namespace
