#include "display/TweenQueue.h"

#include <utility>

namespace quorvel {

CTweenQueue::~CTweenQueue() = default;

void CTweenQueue::push(ITween* tween)
{
    if (tween)
        tweens.emplace_back(tween);
}

bool CTweenQueue::update(unsigned now)
{
    // The next tween gets its first update (and its start tick) in the call that ends the previous one.
    while (!tweens.empty()) {
        std::unique_ptr<ITween> front = std::move(tweens.front());
        tweens.pop_front();
        running = front.get();
        endedWhileRunning = false;
        bool ended = front->update(now);
        running = nullptr;
        if (endedWhileRunning)
            return true;
        if (!ended) {
            tweens.push_front(std::move(front));
            return false;
        }
    }
    return true;
}

void CTweenQueue::cancel()
{
    if (running) {
        running->cancel();
        endedWhileRunning = true;
    }
    // Taken out first: a tween's destructor cannot reach back into a half-emptied queue.
    auto pending = std::move(tweens);
    tweens.clear();
    for (auto& tween : pending)
        tween->cancel();
}

void CTweenQueue::finish()
{
    if (running) {
        running->finish();
        endedWhileRunning = true;
    }
    // Each tween jumps to its end value and runs its callback, in queue order. A callback may push
    // further tweens or finish the queue again; the loop takes them as they come.
    while (!tweens.empty()) {
        std::unique_ptr<ITween> front = std::move(tweens.front());
        tweens.pop_front();
        front->finish();
    }
}

} // namespace quorvel
