// Calendar time in the user's time zone (the TZ environment variable, else the system's zone).
#pragma once

#include <cstdint>

namespace quorvel {

struct CalendarTime {
    int year = 0;   // full year
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;   // 0 to 23
    int minute = 0;
    int second = 0;
};

// Breaks seconds since 1970-01-01 UTC down into local time; true on failure (out untouched).
bool localCalendarTime(int64_t seconds, CalendarTime& out);

} // namespace quorvel
