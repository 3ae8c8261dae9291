// An animation advanced once per frame by the tween registry.
#pragma once

namespace quorvel {

class ITween {
public:
    // The easing curves; any value outside 1..30 runs linearly.
    enum EASE_TYPE : int {
        EASE_LINEAR = 0,
        EASE_IN_QUAD,
        EASE_OUT_QUAD,
        EASE_INOUT_QUAD,
        EASE_IN_CUBIC,
        EASE_OUT_CUBIC,
        EASE_INOUT_CUBIC,
        EASE_IN_QUART,
        EASE_OUT_QUART,
        EASE_INOUT_QUART,
        EASE_IN_QUINT,
        EASE_OUT_QUINT,
        EASE_INOUT_QUINT,
        EASE_IN_EXPO,
        EASE_OUT_EXPO,
        EASE_INOUT_EXPO,
        EASE_IN_CIRC,
        EASE_OUT_CIRC,
        EASE_INOUT_CIRC,
        EASE_IN_SINE,
        EASE_OUT_SINE,
        EASE_INOUT_SINE,
        EASE_IN_BACK,
        EASE_OUT_BACK,
        EASE_INOUT_BACK,
        EASE_IN_ELASTIC,
        EASE_OUT_ELASTIC,
        EASE_INOUT_ELASTIC,
        EASE_IN_BOUNCE,
        EASE_OUT_BOUNCE,
        EASE_INOUT_BOUNCE,
    };

    virtual ~ITween() = default;
    // Advances to the millisecond tick now; true when the tween has ended and may be destroyed.
    virtual bool update(unsigned now) = 0;
    // Stops where it is: no further value, no finished callback.
    virtual void cancel() = 0;
    // Jumps to the end value and runs the finished callback; nothing when already finished.
    virtual void finish() = 0;
};

} // namespace quorvel
