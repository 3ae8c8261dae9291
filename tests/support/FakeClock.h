// A clock that tests move by hand; sleeping advances it by the time asked plus an oversleep.
#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace quorvel {

class CFakeClock final : public IClock {
public:
    uint32_t milliseconds() override { return now.fetch_add(stepPerReading); }
    void sleep(uint32_t milliseconds) override
    {
        sleeps.push_back(milliseconds);
        now += milliseconds + oversleep;
    }

    // Atomic: a player's thread reads the clock while the test moves it.
    std::atomic<uint32_t> now = 0;
    uint32_t oversleep = 0;       // how much longer than asked each sleep lasts
    uint32_t stepPerReading = 0;  // how far the clock moves each time it is read
    std::vector<uint32_t> sleeps; // every sleep asked for, in order
};

// Installs a clock for the life of this object.
class CScopedClock {
public:
    explicit CScopedClock(IClock& clock) { setClock(&clock); }
    ~CScopedClock() { setClock(nullptr); }
    CScopedClock(const CScopedClock&) = delete;
    CScopedClock& operator=(const CScopedClock&) = delete;
};

} // namespace quorvel
