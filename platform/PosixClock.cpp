#include "platform/Clock.h"

#include "platform/EndRequest.h"

#include <atomic>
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
        // Other signals do not cut it short; a request to end does, so that the loop that sleeps
        // (the frame pacer's) serves it at once.
        sleepUnlessEndRequested(milliseconds);
    }
};

CPosixClock systemClock;
std::atomic<IClock*> installedClock { nullptr };

} // namespace

int64_t IClock::unixSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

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
