// The key-state machine every input source feeds: one state per key, advanced once a frame, with
// queues through which touch gestures and other parts inject presses, and the cursor in window
// pixels and in game coordinates.
#pragma once

#include "core/Point.h"
#include "core/Rect.h"
#include "render/PointerInput.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>

namespace quorvel {

// Layers read the pointer through IPointerInput, so the display tree needs nothing of the shell.
class CInputBase : public IPointerInput {
public:
    enum KEY_STATE : int32_t {
        KEY_STATE_UP = 0,
        KEY_STATE_PRESSED = 1,
        KEY_STATE_HELD = 2,
        KEY_STATE_REPEATING = 3,
        KEY_STATE_RELEASED = 4,
    };

    enum POINTER_MODE : int32_t {
        POINTER_MODE_MOUSE = 0,
        POINTER_MODE_TOUCH = 1,
        POINTER_MODE_TOUCH_RELEASED = 2,
        POINTER_MODE_TOUCH_IDLE = 3,
    };

    // The first input object made; the key configuration, touch, layers and sliders reach it here.
    static CInputBase* instance;

    CInputBase();
    ~CInputBase() override;
    CInputBase(const CInputBase&) = delete;
    CInputBase& operator=(const CInputBase&) = delete;

    virtual void update(unsigned now);
    // Every key up with no press time and no injected hold; the queues stay.
    virtual void reset();
    virtual bool isPush(int key);
    bool isDown(int key) override;
    bool isDownEdge(int key) override;
    virtual bool isUpEdge(int key);
    // The key's decision this frame: on release for release-triggered keys, on press for the rest.
    bool isDecide(int key) override;
    // Edges included.
    virtual bool isCursorInRect(const TRect<float>& rect);
    virtual bool isCursorInClient();
    const TPoint<float>& getCursorPoint() override;
    const TPoint<int>& getCursorPixel() override;
    virtual uint32_t getRepeatDelay() const { return repeatDelay; }
    virtual float getCursorScale() const { return cursorScale; }
    virtual float getCursorOffsetX() const { return cursorOffsetX; }
    virtual float getCursorOffsetY() const { return cursorOffsetY; }
    virtual void setRepeatDelay(uint32_t delay) { repeatDelay = delay; }
    // Game coordinates = (pixel - offset) x scale; the stage sets them when it fits the game screen
    // into the window.
    virtual void setCursorScale(float scale) { cursorScale = scale; }
    virtual void setCursorOffset(float x, float y);
    virtual void setReleaseTriggeredKeys(const std::set<int>& keys);
    // Injection, keys 0 to 255 only: a press and a release injected within one frame still show
    // as PRESSED, RELEASED and UP on three successive updates.
    virtual void injectKey(int key, bool down);
    virtual void tapKey(int key);
    virtual void clearKey(int key);
    virtual void setCursorPixel(const TPoint<int>& pixel);
    virtual void setPointerMode(bool touching);

    POINTER_MODE getPointerMode() const { return static_cast<POINTER_MODE>(pointerMode); }
    KEY_STATE getKeyState(int key) const;

protected:
    // One step of the machine for a key that is down or up at this update.
    static int32_t advance(int32_t state, bool down, uint32_t& pressTime, uint32_t now, uint32_t repeatDelay);
    static bool inRange(int key) { return key >= 0 && key < 256; }
    // Steps 1 and 2 of every update: the queues, then the pointer mode. Returns the mode on entry.
    int32_t updateQueuesAndPointerMode();

    uint32_t repeatDelay = 500;
    float cursorScale = 1.0f;
    float cursorOffsetX = 0.0f;
    float cursorOffsetY = 0.0f;
    std::array<int32_t, 256> keyState {};
    std::array<uint32_t, 256> pressTime {};
    std::array<std::deque<int32_t>, 256> injected;
    std::array<bool, 256> heldByInjection {};
    TPoint<int> cursorPixel { -1, -1 };
    TPoint<float> cursorPoint { -1.0f, -1.0f };
    std::set<int> releaseTriggered;
    int32_t pointerMode = POINTER_MODE_MOUSE;
};

} // namespace quorvel
