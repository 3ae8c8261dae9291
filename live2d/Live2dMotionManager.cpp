/*
 * Keeps a list of running motions on one clock that update advances, and blends them by weight.
 * Starting a motion gives the running ones an end time; update applies each entry in start order,
 * then drops those whose end has come. Motions are held by plain pointer and never deleted here,
 * so each must outlive its entry.
 */
#include "live2d/Live2dMotionManager.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

float live2dEaseSine(float t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    return 0.5f - 0.5f * std::cos(t * 3.14159265f);
}

void CLive2dMotionManager::startMotionPriority(ILive2dRuntime::IMotion* motion, int priority)
{
    if (priority == reservedPriority)
        reservedPriority = 0;
    currentPriority = priority;
    if (!motion)
        return;
    // What runs gives way: it fades out from now over its own fade-out time.
    for (TEntry& entry : entries) {
        if (entry.fadingOut)
            continue;
        entry.fadingOut = true;
        const float end = userSeconds + std::max(0.0f, entry.motion->getFadeOutSeconds());
        // Only ever brings the end forward: a motion with 0.3 seconds left and a 1 second fade-out
        // still ends in 0.3.
        if (entry.endSeconds < 0 || end < entry.endSeconds)
            entry.endSeconds = end;
    }
    entries.push_back({ motion });
}

bool CLive2dMotionManager::update(ILive2dRuntime::IModel& model, float seconds)
{
    userSeconds += seconds;
    bool applied = false;
    for (size_t i = 0; i < entries.size();) {
        TEntry& entry = entries[i];
        ILive2dRuntime::IMotion& motion = *entry.motion;
        if (entry.startSeconds < 0) {
            entry.startSeconds = userSeconds;
            const float duration = motion.getDuration();
            // An end already set by a newer start is kept.
            if (!motion.isLoop() && duration >= 0 && entry.endSeconds < 0)
                entry.endSeconds = userSeconds + std::max(0.0f, duration - motion.getStartOffset());
        }
        const float fadeIn = motion.getFadeInSeconds();
        const float fadeOut = motion.getFadeOutSeconds();
        float weight = fadeIn <= 0 ? 1.0f : live2dEaseSine((userSeconds - entry.startSeconds) / fadeIn);
        // The fade-out lies inside the duration: 0.5 seconds before the end, a 1 second fade gives
        // 0.5.
        if (entry.endSeconds >= 0 && fadeOut > 0)
            weight *= live2dEaseSine((entry.endSeconds - userSeconds) / fadeOut);
        // A motion that ended between two updates still shows its last frame (its curves hold
        // their final values), unless it was fading out.
        motion.apply(model, userSeconds - entry.startSeconds + motion.getStartOffset(), weight);
        applied = true;
        // After an erase the next entry sits at i, so i stays.
        if (entry.endSeconds >= 0 && userSeconds >= entry.endSeconds)
            entries.erase(entries.begin() + static_cast<long>(i));
        else
            ++i;
    }
    return applied;
}

} // namespace quorvel
