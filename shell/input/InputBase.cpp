/*
 * Keeps one state per key and moves it on once per update, so that a press, a hold, a repeat and a
 * release can be told apart. Injected changes wait in a queue per key, and an update takes at most
 * one entry from each, so a quick press and release still show one after the other. The same step
 * lets a finished touch drain before the pointer returns to mouse mode. The queries here read the
 * states without changing them.
 */
#include "shell/input/InputBase.h"

#include <cstddef>

namespace quorvel {

CInputBase* CInputBase::instance = nullptr;

CInputBase::CInputBase()
{
    // Only the first object registers. When it goes, no other living one takes its place; the
    // pointer stays null until another is constructed.
    if (!instance)
        instance = this;
}

CInputBase::~CInputBase()
{
    if (instance == this)
        instance = nullptr;
}

// Derives the next state from the last one and whether the key is down now. With a delay of 500
// and a press at 1000, an update at 1500 still gives HELD, since 500 is not more than 500, and
// 1501 gives REPEATING. A key down again straight after RELEASED is a new press with a new time.
int32_t CInputBase::advance(int32_t state, bool down, uint32_t& pressTime, uint32_t now, uint32_t repeatDelay)
{
    if (down) {
        if (state == KEY_STATE_PRESSED || state == KEY_STATE_HELD || state == KEY_STATE_REPEATING) {
            // Elapsed time by difference, so a press made just before the tick counter wraps still repeats.
            return now - pressTime > repeatDelay ? KEY_STATE_REPEATING : KEY_STATE_HELD;
        }
        pressTime = now;
        return KEY_STATE_PRESSED;
    }
    if (state == KEY_STATE_PRESSED || state == KEY_STATE_HELD || state == KEY_STATE_REPEATING)
        return KEY_STATE_RELEASED;
    return KEY_STATE_UP;
}

int32_t CInputBase::updateQueuesAndPointerMode()
{
    for (size_t key = 0; key < injected.size(); ++key) {
        if (!injected[key].empty()) {
            keyState[key] = injected[key].front();
            injected[key].pop_front();
        }
    }
    int32_t entry = pointerMode;
    if (pointerMode == POINTER_MODE_TOUCH_RELEASED) {
        // The gesture keys decide on release: wait until their releases have been seen.
        bool draining = false;
        // A release queued as RELEASED, UP takes two updates to drain: the first leaves UP
        // waiting, the second empties the queue and moves on to TOUCH_IDLE. The third puts the
        // cursor at (-1, -1) and returns to mouse mode.
        for (int key : releaseTriggered)
            if (inRange(key) && (!injected[static_cast<size_t>(key)].empty() || heldByInjection[static_cast<size_t>(key)]))
                draining = true;
        if (!draining)
            pointerMode = POINTER_MODE_TOUCH_IDLE;
    } else if (pointerMode == POINTER_MODE_TOUCH_IDLE) {
        cursorPoint = TPoint<float>(-1.0f, -1.0f);
        cursorPixel = TPoint<int>(-1, -1);
        pointerMode = POINTER_MODE_MOUSE;
    }
    return entry;
}

void CInputBase::update(unsigned)
{
    updateQueuesAndPointerMode();
}

void CInputBase::reset()
{
    keyState.fill(KEY_STATE_UP);
    pressTime.fill(0);
    heldByInjection.fill(false);
}

CInputBase::KEY_STATE CInputBase::getKeyState(int key) const
{
    // A key out of range reads as UP, so the queries built on this answer false for it.
    return inRange(key) ? static_cast<KEY_STATE>(keyState[static_cast<size_t>(key)]) : KEY_STATE_UP;
}

// True at the press, false while HELD, then true again at each update spent in REPEATING.
bool CInputBase::isPush(int key)
{
    KEY_STATE state = getKeyState(key);
    return state == KEY_STATE_PRESSED || state == KEY_STATE_REPEATING;
}

bool CInputBase::isDown(int key)
{
    KEY_STATE state = getKeyState(key);
    return state == KEY_STATE_PRESSED || state == KEY_STATE_HELD || state == KEY_STATE_REPEATING;
}

bool CInputBase::isDownEdge(int key)
{
    return getKeyState(key) == KEY_STATE_PRESSED;
}

bool CInputBase::isUpEdge(int key)
{
    return getKeyState(key) == KEY_STATE_RELEASED;
}

bool CInputBase::isDecide(int key)
{
    return releaseTriggered.count(key) ? isUpEdge(key) : isDownEdge(key);
}

bool CInputBase::isCursorInRect(const TRect<float>& rect)
{
    const TPoint<float>& point = getCursorPoint();
    return point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
}

bool CInputBase::isCursorInClient()
{
    return true;
}

const TPoint<float>& CInputBase::getCursorPoint()
{
    return cursorPoint;
}

const TPoint<int>& CInputBase::getCursorPixel()
{
    return cursorPixel;
}

void CInputBase::setCursorOffset(float x, float y)
{
    cursorOffsetX = x;
    cursorOffsetY = y;
}

void CInputBase::setReleaseTriggeredKeys(const std::set<int>& keys)
{
    if (&keys != &releaseTriggered)
        releaseTriggered = keys;
}

void CInputBase::injectKey(int key, bool down)
{
    if (!inRange(key))
        return;
    auto& queue = injected[static_cast<size_t>(key)];
    int32_t last = keyState[static_cast<size_t>(key)];
    // Settled states still queued are taken out so that the new edge follows the last one
    // directly; last still takes note of them. A press queues PRESSED, HELD, and a release in the
    // same frame drops HELD and leaves PRESSED, RELEASED, UP.
    for (auto entry = queue.begin(); entry != queue.end();) {
        last = *entry;
        if (*entry == KEY_STATE_UP || *entry == KEY_STATE_HELD)
            entry = queue.erase(entry);
        else
            ++entry;
    }
    if (down) {
        if (last == KEY_STATE_PRESSED || last == KEY_STATE_HELD)
            return;
        queue.push_back(KEY_STATE_PRESSED);
        queue.push_back(KEY_STATE_HELD);
        heldByInjection[static_cast<size_t>(key)] = true;
    } else {
        if (last == KEY_STATE_UP || last == KEY_STATE_RELEASED)
            return;
        queue.push_back(KEY_STATE_RELEASED);
        queue.push_back(KEY_STATE_UP);
        heldByInjection[static_cast<size_t>(key)] = false;
    }
}

void CInputBase::tapKey(int key)
{
    if (!inRange(key))
        return;
    auto& queue = injected[static_cast<size_t>(key)];
    queue.push_back(KEY_STATE_PRESSED);
    queue.push_back(KEY_STATE_RELEASED);
    queue.push_back(KEY_STATE_UP);
}

void CInputBase::clearKey(int key)
{
    if (!inRange(key))
        return;
    auto& queue = injected[static_cast<size_t>(key)];
    queue.clear();
    // The queued UP makes the next update force the key up without a RELEASED edge, so nothing is
    // decided on release.
    queue.push_back(KEY_STATE_UP);
    heldByInjection[static_cast<size_t>(key)] = false;
}

void CInputBase::setCursorPixel(const TPoint<int>& pixel)
{
    cursorPixel = pixel;
    // With offset 10 and scale 2, pixel 110 becomes (110 - 10) x 2 = 200. A later change of scale
    // or offset does not touch the stored point.
    cursorPoint = TPoint<float>((static_cast<float>(pixel.x) - cursorOffsetX) * cursorScale,
                                (static_cast<float>(pixel.y) - cursorOffsetY) * cursorScale);
}

void CInputBase::setPointerMode(bool touching)
{
    pointerMode = touching ? POINTER_MODE_TOUCH : POINTER_MODE_TOUCH_RELEASED;
}

} // namespace quorvel
