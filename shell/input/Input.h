// The input of a game window: keys and mouse buttons polled from the window system's key table,
// the cursor read once a frame, the wheel fed from window messages, and the first joystick as the
// keys 256 to 319.
#pragma once

#include "platform/Joystick.h"
#include "platform/Messages.h"
#include "shell/input/InputBase.h"

#include <array>
#include <memory>

namespace quorvel {

class CInput : public CInputBase {
public:
    // Key numbers beyond the virtual keys.
    enum PSEUDO_KEY : int {
        PSEUDO_KEY_WHEEL_UP = 136,
        PSEUDO_KEY_WHEEL_DOWN = 137,
        PSEUDO_KEY_TOUCH_1 = 138,
        PSEUDO_KEY_TOUCH_2 = 139,
        PSEUDO_KEY_TOUCH_3 = 140,
        PSEUDO_KEY_LONG_PRESS = 143,
        PSEUDO_KEY_FLICK_UP = 151,
        PSEUDO_KEY_FLICK_RIGHT = 152,
        PSEUDO_KEY_FLICK_DOWN = 153,
        PSEUDO_KEY_FLICK_LEFT = 154,
        PSEUDO_KEY_JOY_BUTTON_0 = 256, // to PSEUDO_KEY_JOY_BUTTON_31 = 287
        PSEUDO_KEY_JOY_BUTTON_31 = 287,
        PSEUDO_KEY_JOY_X_MINUS = 288,
        PSEUDO_KEY_JOY_Y_MINUS = 289,
        PSEUDO_KEY_JOY_X_PLUS = 290,
        PSEUDO_KEY_JOY_Y_PLUS = 291,
        PSEUDO_KEY_JOY_Z_MINUS = 292,
        PSEUDO_KEY_JOY_Z_PLUS = 293,
        PSEUDO_KEY_JOY_RX_MINUS = 294,
        PSEUDO_KEY_JOY_RY_MINUS = 295,
        PSEUDO_KEY_JOY_RX_PLUS = 296,
        PSEUDO_KEY_JOY_RY_PLUS = 297,
        PSEUDO_KEY_JOY_RZ_MINUS = 298,
        PSEUDO_KEY_JOY_RZ_PLUS = 299,
        PSEUDO_KEY_JOY_SLIDER0_MINUS = 300,
        PSEUDO_KEY_JOY_SLIDER0_PLUS = 301,
        PSEUDO_KEY_JOY_SLIDER1_MINUS = 302,
        PSEUDO_KEY_JOY_SLIDER1_PLUS = 303,
        // Four keys per hat h = 0 to 3: left, up, right, down at 304 + 4h to 307 + 4h.
        PSEUDO_KEY_JOY_POV0_LEFT = 304,
        PSEUDO_KEY_JOY_POV0_UP = 305,
        PSEUDO_KEY_JOY_POV0_RIGHT = 306,
        PSEUDO_KEY_JOY_POV0_DOWN = 307,
        PSEUDO_KEY_JOY_POV3_DOWN = 319,
    };

    explicit CInput(HWND window);
    ~CInput() override;

    void update(unsigned now) override;
    void reset() override;
    bool isPush(int key) override;
    bool isDown(int key) override;
    bool isDownEdge(int key) override;
    bool isUpEdge(int key) override;
    bool isCursorInRect(const TRect<float>& rect) override;
    bool isCursorInClient() override;
    const TPoint<float>& getCursorPoint() override;
    const TPoint<int>& getCursorPixel() override;

    virtual void setSecondaryWindow(HWND window) { secondaryWindow = window; }
    virtual void setWindow(HWND window_) { window = window_; }
    // One wheel notch: key 136 (up) or 137 (down) is PRESSED for the frame whose update comes next,
    // until a query sees it; the update after that drops it unseen.
    virtual void wheel(bool up);
    // Moves the system cursor to a point in game coordinates.
    virtual void setCursorPos(int x, int y);
    // The game window (or the secondary one) has the keyboard.
    virtual bool isForeground();
    // Reads the cursor at most once a frame; while a touch holds it, the cursor stays where it is.
    virtual void updateCursor();

    // Which joystick keys are down in a reading, as a bit per key 256 to 319.
    static std::array<bool, 64> joystickKeys(const JOYSTATE& state);

protected:
    enum QUERY { QUERY_PUSH, QUERY_DOWN, QUERY_DOWN_EDGE, QUERY_UP_EDGE };
    bool query(int key, QUERY which);
    void updateJoystick(uint32_t now);
    // The first joystick is looked for when a joystick key is first asked about, not at start:
    // starting the system's joystick service (device scans, its library) costs a game that never
    // reads one a good part of its start-up. It is looked for once, as at start.
    void openJoystickOnce();

    HWND secondaryWindow = nullptr;
    HWND window = nullptr;
    bool swapButtons = false;
    bool cursorFresh = false;
    TPoint<int> idleMousePosition { 0, 0 };
    std::unique_ptr<IJoystick> joystick;
    bool joystickOpened = false;
    // The time of the last update, for the reading made when the joystick opens between updates.
    uint32_t lastUpdate = 0;
    std::array<int32_t, 64> joystickState {};
    std::array<uint32_t, 64> joystickPressTime {};
    // A notch (up, down) that came after the last update: the next update keeps it for its frame.
    std::array<bool, 2> wheelArrived {};
};

} // namespace quorvel
