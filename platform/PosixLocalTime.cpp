#include "platform/LocalTime.h"

#include <ctime>

namespace quorvel {

bool localCalendarTime(int64_t seconds, CalendarTime& out)
{
    const time_t t = static_cast<time_t>(seconds);
    tm parts {};
    // localtime_r, unlike localtime, is safe while the loading thread also reads times.
    if (localtime_r(&t, &parts) == nullptr)
        return true;
    out.year = parts.tm_year + 1900;
    out.month = parts.tm_mon + 1;
    out.day = parts.tm_mday;
    out.hour = parts.tm_hour;
    out.minute = parts.tm_min;
    out.second = parts.tm_sec;
    return false;
}

} // namespace quorvel
