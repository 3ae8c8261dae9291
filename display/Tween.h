// A tween of one value: a setter fed with eased values from one tick to another, with repeats,
// back-and-forth passes and pauses between passes.
#pragma once

#include "display/Easing.h"
#include "display/ITween.h"
#include "render/Numeric.h"

#include <cfloat>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace quorvel {

template <class T>
class TTween : public ITween {
public:
    // Creators set the counters and the easing after construction, also through findTween.
    int easeType = EASE_LINEAR;
    double easeParam1 = 0; // back overshoot or elastic amplitude; 0 = the curve's default
    double easeParam2 = 0; // elastic period in ms; 0 = the curve's default
    double from;
    double to;
    int duration; // ms of one pass
    int delay; // ms between the first update and the start
    unsigned startTick = 0; // tick at which the current pass starts
    unsigned endTick = 0;
    // The first update fixes startTick; a flag, since 0 is an ordinary tick of a wrapping clock.
    bool started = false;
    int repeatCount = 0; // further passes in the same direction; -1 = endless
    int yoyoCount = 0; // further passes that reverse the direction; -1 = endless
    int loopDelay = 0; // ms between the end of a pass and the start of the next
    bool reversed = false; // true while a back-and-forth pass runs backwards
    std::function<void(T)> setter;
    std::function<void()> finishedCallback;
    bool finished = false;

    TTween(std::function<void(T)> setter_, T from_, T to_, int duration_, int delay_ = 0)
        : from(from_)
        , to(to_)
        , duration(duration_)
        , delay(delay_)
        , setter(std::move(setter_))
    {
    }

    void setFinishedCallback(std::function<void()> callback) { finishedCallback = std::move(callback); }

    bool update(unsigned now) override
    {
        if (finished)
            return true;
        if (!started) {
            started = true;
            startTick = now + static_cast<unsigned>(delay);
            endTick = startTick + static_cast<unsigned>(duration);
        }
        // Ticks wrap: their order is the sign of their difference.
        if (ticksBefore(startTick, now) <= 0) {
            deliver(from);
            return false;
        }
        if (ticksBefore(endTick, now) >= 0) {
            if (repeatCount == 0 && yoyoCount == 0) {
                end(to);
                return true;
            }
            // A pass that ended less than one duration ago is followed seamlessly; after a longer
            // stall the next pass starts from now instead of racing to catch up.
            uint32_t overshoot = now - endTick;
            uint32_t carried = static_cast<int64_t>(overshoot) < duration ? overshoot : 0;
            startTick = static_cast<unsigned>(loopDelay) + now - carried;
            endTick = startTick + static_cast<unsigned>(duration);
            if (repeatCount != 0) {
                if (repeatCount != -1)
                    --repeatCount;
            } else {
                if (yoyoCount != -1)
                    --yoyoCount;
                std::swap(from, to);
                reversed = !reversed;
            }
            if (ticksBefore(startTick, now) <= 0) {
                deliver(from);
                return false;
            }
        }
        double t = static_cast<uint32_t>(now - startTick);
        deliver(ease(easeType, t, from, to - from, duration, easeParam1, easeParam2));
        return false;
    }

    void cancel() override { finished = true; }

    void finish() override
    {
        if (finished)
            return;
        // One more back-and-forth pass would end where this one starts.
        end(yoyoCount > 0 && yoyoCount % 2 == 1 ? from : to);
    }

private:
    static int32_t ticksBefore(unsigned tick, unsigned now) { return static_cast<int32_t>(now - tick); }

    void deliver(double v) { setter(convert(v)); }

    // Marked finished before the setter and the callback run, so that either can finish or
    // cancel this tween again without a second callback.
    void end(double v)
    {
        finished = true;
        deliver(v);
        if (finishedCallback) {
            // A copy: the callback may replace itself.
            auto callback = finishedCallback;
            callback();
        }
    }

    static T convert(double v)
    {
        if constexpr (std::is_same_v<T, int>) {
            return truncateToInt32(v);
        } else {
            // Values beyond float range (an extreme overshoot) become the largest float, not UB.
            if (v > FLT_MAX)
                return FLT_MAX;
            if (v < -FLT_MAX)
                return -FLT_MAX;
            return static_cast<T>(v);
        }
    }
};

} // namespace quorvel
