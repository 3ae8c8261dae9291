#include "core/Fps.h"

#include "platform/Clock.h"

#include <cmath>

namespace quorvel {

namespace {

// frameStart 0 means "not started"; a frame that starts on the tick where the clock wraps to 0
// is taken to start a millisecond later instead of restarting the pacer.
uint32_t startTick(uint32_t tick)
{
    return tick != 0 ? tick : 1;
}

} // namespace

void CFps::wait()
{
    IClock& clock = currentClock();
    now = clock.milliseconds();
    if (noWait || unpaced) {
        frameStart = 0;
        late = false;
        return;
    }
    if (frameStart == 0) {
        frameStart = startTick(now);
        late = false;
        return;
    }
    // Unsigned difference, so the wrap of the clock costs nothing.
    const uint32_t elapsed = now - frameStart;
    if (elapsed >= 1000) {
        // A stall of a second or more is not caught up: pacing starts over.
        carry = 0.0f;
        late = false;
        frameStart = startTick(now);
        frameTime = 1000.0f / static_cast<float>(targetFps);
        return;
    }
    const float budget = frameTime + carry;
    float rest = budget - static_cast<float>(elapsed);
    if (rest < 0.0f) {
        // frameStart stays: the next frame is measured from the same start with one more frame time.
        carry = budget;
        late = true;
        return;
    }
    if (rest < 1.0f) {
        frameStart = startTick(now);
    } else {
        clock.sleep(static_cast<uint32_t>(std::floor(rest)));
        const uint32_t woke = clock.milliseconds();
        frameStart = startTick(woke);
        rest -= static_cast<float>(woke - now);
    }
    carry = rest;
    late = false;
}

} // namespace quorvel
