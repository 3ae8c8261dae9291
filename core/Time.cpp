#include "core/Time.h"

#include "core/Charset.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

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

std::string formatLocalTime(std::string format, int64_t t, int charset)
{
    CalendarTime c;
    localCalendarTime(t, c);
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

bool fileUpdateTimeText(const std::string& path, const std::string& format, int charset, std::string& text)
{
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error)
        return true;
    const auto system = std::chrono::file_clock::to_sys(written);
    const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
    // A file time of 0 means "no time", as the time of a missing file would be.
    if (seconds == 0)
        return true;
    text = formatLocalTime(format, seconds, charset);
    return false;
}

} // namespace quorvel
