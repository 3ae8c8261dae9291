// Plays motions on a model by priority: a new start makes the running motions fade out over
// their fade-out times while it fades in; a motion that is not looped ends after its duration.
#pragma once

#include "live2d/ILive2dRuntime.h"

#include <vector>

namespace quorvel {

// The fade curve of motions: a half cosine from 0 at t <= 0 to 1 at t >= 1.
float live2dEaseSine(float t);

class CLive2dMotionManager final : public ILive2dRuntime::IMotionManager {
public:
    bool isFinished() const override { return entries.empty(); }
    int getCurrentPriority() const override { return currentPriority; }
    int getReservedPriority() const override { return reservedPriority; }
    void setCurrentPriority(int priority) override { currentPriority = priority; }
    void setReservedPriority(int priority) override { reservedPriority = priority; }
    void startMotionPriority(ILive2dRuntime::IMotion* motion, int priority) override;
    void stopAllMotions() override { entries.clear(); }
    bool update(ILive2dRuntime::IModel& model, float seconds) override;

private:
    struct TEntry {
        ILive2dRuntime::IMotion* motion = nullptr;
        float startSeconds = -1; // set by the first update after the start
        float endSeconds = -1; // < 0: plays until stopped
        bool fadingOut = false;
    };
    std::vector<TEntry> entries;
    float userSeconds = 0;
    int currentPriority = 0;
    int reservedPriority = 0;
};

} // namespace quorvel
