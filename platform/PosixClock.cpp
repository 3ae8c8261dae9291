#include "platform/Clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace quorvel {

namespace {

class CPosixClock final : public IClock {
public:
    uint32_t milliseconds() override
    {
        timespec now {};
        // Monotonic, so a change of the wall clock never makes frames or time-outs jump.
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
        return static_cast<uint32_t>(ms);
    }

    void sleep(uint32_t milliseconds) override
    {
        timespec rest { static_cast<time_t>(milliseconds / 1000u), static_cast<long>(milliseconds % 1000u) * 1000000L };
        // A signal cuts the sleep short; the remainder is slept so the caller gets what it asked for.
        while (nanosleep(&rest, &rest) != 0 && errno == EINTR) { }
    }
};

CPosixClock systemClock;
std::atomic<IClock*> installedClock { nullptr };

} // namespace

IClock& currentClock()
{
    IClock* clock = installedClock.load(std::memory_order_acquire);
    return clock ? *clock : systemClock;
}

void setClock(IClock* clock)
{
    installedClock.store(clock, std::memory_order_release);
}

} // namespace quorvel
