// The engine's view of keyboard, mouse, joystick and touch: keys by the engine's key numbers
// (virtual-key codes and the pseudo-keys 136 to 154), polled once a frame.
#pragma once

#include "core/Point.h"

#include <cstdint>
#include <map>

namespace quorvel {

class IEngineInput {
public:
    virtual ~IEngineInput() = default;
    // One frame's step of the touch tracker and the input state.
    virtual void update(uint32_t now) = 0;
    // Pressed this frame (and released over the same target, for buttons).
    virtual bool isDecide(int key) = 0;
    // Pressed this frame, auto-repeat included.
    virtual bool isPush(int key) = 0;
    virtual bool isHeld(int key) = 0;
    // Forgets pressed keys, so that what opened a dialog does not also answer it.
    virtual void reset() = 0;
    virtual void setLongPressEnabled(bool enabled) = 0;
    virtual bool isTouchAvailable() = 0;

    // ---- What Lua's engine API reads and sets. ----
    virtual bool isDownEdge(int key) = 0;
    virtual bool isUpEdge(int key) = 0;
    // The cursor in game coordinates, with fractions.
    virtual TPoint<float> getCursorPoint() = 0;
    virtual int getTouchCount() = 0;
    // The current touches by identifier, converted to game coordinates like the cursor.
    virtual std::map<int, TPoint<int>> getTouchPoints() = 0;
    // -1: no limit.
    virtual void setMaxTouchCount(int count) = 0;
    virtual void setFlickThreshold(int pixels) = 0;
    // The override table: status -1 clears, key -1 is every key. True when key is outside -1 to 319.
    virtual bool overrideKey(int key, int status) = 0;
    virtual void setUseGlobalCapture(bool enabled) = 0;
    // Moves the system cursor to a point of the game area (game pixels).
    virtual void setCursorPos(int x, int y) = 0;
};

} // namespace quorvel
