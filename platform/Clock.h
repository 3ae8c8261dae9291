// The millisecond clock every timed part of the engine reads, and the sleep that goes with it.
// Tests install a clock of their own so that frame pacing and time-outs run without waiting.
#pragma once

#include <cstdint>

namespace quorvel {

// Milliseconds as a 32-bit counter that wraps (about every 49.7 days): compare two readings by
// their difference, never by order.
class IClock {
public:
    virtual ~IClock() = default;
    virtual uint32_t milliseconds() = 0;
    // The system's clock wakes early when the end of the program is requested (EndRequest.h).
    virtual void sleep(uint32_t milliseconds) = 0;
    // The calendar: seconds since 1970-01-01 UTC, the system's unless a clock keeps a calendar of its own.
    virtual int64_t unixSeconds();
};

// The clock in use: the one given to setClock, else the system's monotonic clock.
IClock& currentClock();

// Installs a clock for the whole process (nullptr goes back to the system clock). The caller
// keeps it alive until it is replaced; readers on other threads see the change at once.
void setClock(IClock* clock);

} // namespace quorvel
