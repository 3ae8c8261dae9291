// The frame pacer of the main loop: holds a frame rate by sleeping out what is left of each
// frame's budget, carries fractions of a millisecond into the next frame, and marks a frame
// late (the loop then skips drawing) when the budget is already spent.
#pragma once

#include <cstdint>

namespace quorvel {

class CFps {
public:
    virtual ~CFps() = default;

    // Called once per frame before the engine's update.
    void wait();

    uint32_t targetFps = 60;
    float frameTime = 1000.0f / 60.0f; // milliseconds per frame
    uint32_t now = 0;                  // the clock at the last wait
    uint32_t frameStart = 0;           // 0: not started
    float carry = 0.0f;                // milliseconds carried into the next budget; negative after oversleeping
    bool late = false;                 // the frame overran its budget
    bool noWait = false;               // pacing off for this frame (the display paces it)
    bool unpaced = false;              // pacing off for good: frames come as fast as they are made
};

} // namespace quorvel
