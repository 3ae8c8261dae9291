// How long the script has run within a frame, counted in the blocks it ran rather than in time: a
// frame runs the same blocks on an idle and on a loaded machine, and a script that never waits still
// lets the frame end. The status loop reads its clock once a block; each reading counts as
// 10 microseconds, so a frame (CQuorvel::SCRIPT_FRAME_BUDGET_MS) runs up to 10,000 blocks. The headless
// runner gives it to the engine as the script clock, and so do the tests and fuzzers that play as it does.
#pragma once

#include "platform/Clock.h"

#include <cstdint>

namespace quorvel {

class CScriptBlockClock final : public IClock {
public:
    uint32_t milliseconds() override;
    void sleep(uint32_t milliseconds) override;

private:
    static constexpr uint64_t READINGS_PER_MILLISECOND = 100;
    uint64_t readings = 0;
};

} // namespace quorvel
