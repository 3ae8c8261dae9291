#include "core/Time.h"

#include "core/Charset.h"
#include "core/File.h"
#include "platform/Clock.h"

#include <cstdio>

namespace quorvel {

uint32_t getMilliseconds()
{
    return currentClock().milliseconds();
}

time_t getUnixTime()
{
    return static_cast<time_t>(currentClock().unixSeconds());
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

namespace {

std::string decimal(int value, bool twoDigits)
{
    char text[16];
    std::snprintf(text, sizeof text, twoDigits ? "%02d" : "%d", value);
    return text;
}

// The long token when the format has it, else the short one; each step sees the format as the
// step before left it.
void replaceToken(std::string& format, const char* longToken, const char* shortToken, int value, int charset)
{
    if (format.find(longToken) != std::string::npos)
        format = replaceAll(format, longToken, decimal(value, true), charset);
    else
        format = replaceAll(format, shortToken, decimal(value, false), charset);
}

} // namespace

std::string formatCalendarTime(std::string format, const CalendarTime& c, int charset)
{
    if (format.empty())
        format = "yyyy/MM/dd hh:mm:ss";
    if (format.find("yyyy") != std::string::npos)
        format = replaceAll(format, "yyyy", decimal(c.year, false), charset);
    else
        format = replaceAll(format, "yy", decimal(c.year % 100, true), charset);
    replaceToken(format, "MM", "M", c.month, charset);
    replaceToken(format, "dd", "d", c.day, charset);
    replaceToken(format, "hh", "h", c.hour, charset);
    replaceToken(format, "mm", "m", c.minute, charset);
    replaceToken(format, "ss", "s", c.second, charset);
    return format;
}

bool fileUpdateTimeText(const std::string& file, const std::string& format, int charset, std::string& text)
{
    tm local {};
    if (CFile::getLastWriteTime(file, &local, charset) == 0)
        return true;
    // The broken-down time as the file system gave it; going through time_t again would move it
    // by an hour in summer.
    const CalendarTime time { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                              local.tm_hour, local.tm_min, local.tm_sec };
    text = formatCalendarTime(format, time, charset);
    return false;
}

} // namespace quorvel
