/*
 * Records every accepted finger by its id and reports gestures through virtual hooks as fingers
 * land, move and lift. The finger count of the gesture is kept apart from the number of fingers
 * down, because late fingers are tracked but not counted. A long press uses the gesture up: until
 * the last finger lifts, no count, move, flick or end is reported, only the final release.
 */
#include "shell/input/MultiTouchBase.h"

#include "platform/Clock.h"

#include <cstdlib>
#include <vector>

namespace quorvel {

CMultiTouchBase::CMultiTouchBase() = default;
CMultiTouchBase::~CMultiTouchBase() = default;

void CMultiTouchBase::touchDown(int id, const TPoint<int>& point, uint32_t time)
{
    if (maxFingers >= 0 && gestureFingers >= maxFingers)
        return;
    if (touches.empty())
        onTouchBegin();
    CTouch touch;
    touch.point = point;
    touch.time = time;
    touch.downPoint = point;
    touch.downTime = time;
    touches[id] = touch;
    if (gestureUsed)
        return;
    int fingers = static_cast<int>(touches.size());
    if (fingers == 1) {
        gestureFingers = 1;
        gesturePoint = point;
        onTouchCount(1);
    } else if (time - countChangeTime < fingerJoinTime) {
        gestureFingers = fingers;
        gesturePoint = TPoint<int>(-1, -1);
        onTouchCount(fingers);
    }
    // Set even for a finger that came too late to count. With landings at 1000, 1400 and 1900, the
    // second joins (400 < 500) and the third does not, but a fourth at 2000 does and makes the
    // count 4.
    countChangeTime = time;
}

void CMultiTouchBase::touchMove(int id, const TPoint<int>& point, uint32_t time)
{
    auto found = touches.find(id);
    if (found == touches.end())
        return;
    CTouch& touch = found->second;
    touch.trail.emplace_back(touch.point, touch.time);
    while (touch.trail.size() > trailLength)
        touch.trail.pop_front();
    touch.point = point;
    touch.time = time;
    if (!gestureUsed && touches.size() == 1) {
        gesturePoint = point;
        onTouchMove();
    }
}

void CMultiTouchBase::touchUp(int id, const TPoint<int>&, uint32_t time)
{
    auto found = touches.find(id);
    if (found == touches.end())
        return;
    bool flicked = false;
    const CTouch& touch = found->second;
    if (!gestureUsed && flickThreshold >= 0 && gestureFingers == 1 && !touch.trail.empty()
        && time - touch.downTime <= flickTime) {
        // The flick runs from the oldest trail point to the last moved position; the lift point is
        // not used. From (100, 100) to (160, 120) dx is 60 and dy 20, so with threshold 40 it is a
        // flick to the right, 1.
        const TPoint<int>& oldest = touch.trail.front().first;
        if (oldest.x >= 0 && oldest.y >= 0) {
            int dx = touch.point.x - oldest.x;
            int dy = touch.point.y - oldest.y;
            // Equal movement on both axes counts as vertical.
            if (std::abs(dx) > std::abs(dy) && std::abs(dx) > flickThreshold) {
                onFlick(dx > 0 ? 1 : 3);
                flicked = true;
            } else if (std::abs(dy) > flickThreshold) {
                onFlick(dy > 0 ? 2 : 0);
                flicked = true;
            }
        }
    }
    touches.erase(found);
    if (gestureUsed) {
        if (touches.empty()) {
            gestureUsed = false;
            onTouchRelease();
        }
        return;
    }
    if (touches.empty()) {
        // A flick replaces the end report. The count is reset only afterwards, because the hook
        // receives it.
        if (!flicked)
            onTouchEnd(gestureFingers);
        gestureFingers = 0;
        onTouchRelease();
    }
}

void CMultiTouchBase::cancelTouches()
{
    // The ids are copied first because touchUp erases from the map.
    uint32_t now = currentClock().milliseconds();
    std::vector<int> ids;
    for (const auto& entry : touches)
        ids.push_back(entry.first);
    for (int id : ids)
        touchUp(id, TPoint<int>(-1, -1), now);
}

void CMultiTouchBase::update(uint32_t now)
{
    if (gestureUsed || !longPressEnabled || gestureFingers != 1 || touches.empty())
        return;
    const CTouch& touch = touches.begin()->second;
    if (now - touch.downTime <= longPressTime)
        return;
    // The trail is tested as well as the current point, so a finger that strayed and came back
    // does not count. After landing at (200, 200), (210, 190) is still near and (211, 200) is not.
    auto near = [&](const TPoint<int>& p) {
        return std::abs(p.x - touch.downPoint.x) <= longPressSlop && std::abs(p.y - touch.downPoint.y) <= longPressSlop;
    };
    if (!near(touch.point))
        return;
    for (const auto& entry : touch.trail)
        if (!near(entry.first))
            return;
    onLongPress();
    gestureUsed = true;
    gestureFingers = 0;
}

} // namespace quorvel
