#include "core/Time.h"

#include "platform/Clock.h"
#include "platform/LocalTime.h"

namespace quorvel {

uint32_t getMilliseconds()
{
    return currentClock().milliseconds();
}

time_t getUnixTime()
{
    return std::time(nullptr);
}

void getLocalTime(int& year, int& month, int& day, int& hour, int& minute, int& second, uint32_t t)
{
    CalendarTime parts;
    localCalendarTime(static_cast<int64_t>(t), parts);
    year = parts.year;
    month = parts.month;
    day = parts.day;
    hour = parts.hour;
    minute = parts.minute;
    second = parts.second;
}

} // namespace quorvel
