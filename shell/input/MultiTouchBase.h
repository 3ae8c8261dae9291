// Follows the fingers on a touch screen and turns them into gestures: how many fingers are down,
// a long press, a flick in one of four directions, the end of a touch. What a gesture does is up
// to the hooks a derived class overrides.
#pragma once

#include "core/Point.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

namespace quorvel {

class CMultiTouchBase {
public:
    class CTouch {
    public:
        TPoint<int> point;
        uint32_t time = 0;
        TPoint<int> downPoint;
        uint32_t downTime = 0;
        // Earlier positions, oldest first; at most trailLength of them.
        std::deque<std::pair<TPoint<int>, uint32_t>> trail;
    };

    static constexpr size_t trailLength = 99;
    // Fingers that land within this many milliseconds of the last one join the gesture.
    static constexpr uint32_t fingerJoinTime = 500;
    // A flick is a lift within this long of the finger's landing.
    static constexpr uint32_t flickTime = 500;
    // A long press is a finger held longer than this without leaving longPressSlop pixels.
    static constexpr uint32_t longPressTime = 1000;
    static constexpr int longPressSlop = 10;

    CMultiTouchBase();
    virtual ~CMultiTouchBase();

    // The long-press test; once a frame.
    virtual void update(uint32_t now);
    virtual TPoint<int>& getGesturePoint() { return gesturePoint; }
    virtual int getTouchCount() const { return static_cast<int>(touches.size()); }
    virtual std::map<int, CTouch> getTouches() const { return touches; }
    // -1 for no limit.
    virtual void setMaxTouchCount(int count) { maxFingers = count; }
    virtual void setLongPressEnabled(bool enabled) { longPressEnabled = enabled; }
    // Pixels a flick must exceed; negative turns flicks off.
    virtual void setFlickThreshold(int pixels) { flickThreshold = pixels; }
    virtual void touchDown(int id, const TPoint<int>& point, uint32_t time);
    virtual void touchMove(int id, const TPoint<int>& point, uint32_t time);
    // Lifts every finger at (-1, -1) and the current time.
    virtual void cancelTouches();
    virtual void touchUp(int id, const TPoint<int>& point, uint32_t time);

    int getGestureFingers() const { return gestureFingers; }

protected:
    virtual void onTouchBegin() { }
    virtual void onTouchCount(int) { }
    virtual void onLongPress() { }
    virtual void onTouchMove() { }
    virtual void onTouchEnd(int) { }
    // 0 up, 1 right, 2 down, 3 left.
    virtual void onFlick(int) { }
    virtual void onTouchRelease() { }

    std::map<int, CTouch> touches;
    TPoint<int> gesturePoint { 0, 0 };
    int gestureFingers = 0;
    uint32_t countChangeTime = 0;
    bool gestureUsed = false;
    int maxFingers = -1;
    bool longPressEnabled = false;
    int flickThreshold = 40;
};

} // namespace quorvel
