// Clock and calendar helpers of the engine.
#pragma once

#include "platform/LocalTime.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace quorvel {

// Milliseconds of the process clock (platform/Clock.h); u32, wraps.
uint32_t getMilliseconds();

// Seconds since 1970-01-01 UTC.
time_t getUnixTime();

// The local calendar time of t seconds since 1970 (t unsigned, so dates run to 2106);
// year in full, month 1 to 12. The fields are 0 when the time cannot be broken down.
void getLocalTime(int& year, int& month, int& day, int& hour, int& minute, int& second, uint32_t t);

// A calendar time written by format: "yyyy" (else "yy"), "MM" (else "M"), "dd" (else "d"),
// "hh" (else "h", 0 to 23), "mm" (else "m"), "ss" (else "s"), case-sensitive and replaced in
// that order, each only where it starts a character of charset; an empty format is
// "yyyy/MM/dd hh:mm:ss".
std::string formatCalendarTime(std::string format, const CalendarTime& time, int charset);

// The local last-write time of a file (a game name in charset, as CFile takes it) written by
// format as above; true when the file has no time (missing, or unreadable), with text untouched.
bool fileUpdateTimeText(const std::string& file, const std::string& format, int charset, std::string& text);

} // namespace quorvel
