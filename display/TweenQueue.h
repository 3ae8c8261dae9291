// Tweens played one after another under one registry number.
#pragma once

#include "display/ITween.h"

#include <deque>
#include <memory>

namespace quorvel {

class CTweenQueue : public ITween {
public:
    CTweenQueue() = default;
    CTweenQueue(const CTweenQueue&) = delete;
    CTweenQueue& operator=(const CTweenQueue&) = delete;
    ~CTweenQueue() override;

    // Appends a tween; the queue owns it from then on. A null tween is ignored.
    void push(ITween* tween);

    bool update(unsigned now) override;
    void cancel() override;
    void finish() override;

private:
    std::deque<std::unique_ptr<ITween>> tweens;
    // The tween whose update runs now, taken out of the queue for the call: its setter or finished
    // callback may cancel or finish this very queue, which must not destroy it under its own feet.
    ITween* running = nullptr;
    // Set when the queue was cancelled or finished from inside the running tween's update.
    bool endedWhileRunning = false;
};

} // namespace quorvel
