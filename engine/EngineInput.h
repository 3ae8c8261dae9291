// The engine's view of keyboard, mouse, joystick and touch: keys by the engine's key numbers
// (virtual-key codes and the pseudo-keys 136 to 154), polled once a frame.
#pragma once

#include <cstdint>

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
    // Moves the system cursor to a point of the game area (game pixels).
    virtual void setCursorPos(int x, int y) = 0;
};

} // namespace quorvel
