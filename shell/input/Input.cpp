#include "shell/input/Input.h"

#include "platform/VirtualKeys.h"
#include "platform/WindowSystem.h"

#include <cmath>

namespace quorvel {

namespace {

// A direction counts as pressed beyond half deflection of the -1000..1000 range.
constexpr int32_t axisThreshold = 500;

bool mousePosition(HWND window, TPoint<int>& out)
{
    IWindowSystem& system = currentWindowSystem();
    POINT point;
    if (!system.getCursorPos(point) || !system.screenToClient(window, point))
        return false;
    out = TPoint<int>(point.x, point.y);
    return true;
}

} // namespace

CInput::CInput(HWND window_)
    : secondaryWindow(window_)
    , window(window_)
    , swapButtons(currentWindowSystem().areMouseButtonsSwapped())
{
    reset();
}

CInput::~CInput() = default;

void CInput::reset()
{
    CInputBase::reset();
    // Presses latched since the last poll go too: the click that answered a dialog must not
    // answer the game as well.
    IWindowSystem& system = currentWindowSystem();
    for (int key = 0; key < 256; ++key)
        system.getAsyncKeyState(key);
    joystickState.fill(KEY_STATE_UP);
    joystickPressTime.fill(0);
    wheelArrived.fill(false);
}

void CInput::update(unsigned now)
{
    IWindowSystem& system = currentWindowSystem();
    int32_t entry = updateQueuesAndPointerMode();
    if (entry == POINTER_MODE_TOUCH_RELEASED && pointerMode == POINTER_MODE_TOUCH_IDLE) {
        TPoint<int> mouse(-1, -1);
        mousePosition(window, mouse);
        idleMousePosition = mouse;
    }
    if (entry == POINTER_MODE_TOUCH_IDLE && pointerMode == POINTER_MODE_MOUSE) {
        // The cursor stays hidden at (-1, -1) until the mouse really moves.
        TPoint<int> mouse(-1, -1);
        if (mousePosition(window, mouse) && mouse.x == idleMousePosition.x && mouse.y == idleMousePosition.y)
            pointerMode = POINTER_MODE_TOUCH_IDLE;
    }
    cursorFresh = pointerMode != POINTER_MODE_MOUSE;

    // A notch is a press and release at once: it belongs to the frame it arrives in, like a quick
    // tap. One that frame did not use would otherwise answer a wait much later (a notch turned
    // during a timed wait passing the next click wait by itself).
    for (int key : { PSEUDO_KEY_WHEEL_UP, PSEUDO_KEY_WHEEL_DOWN }) {
        bool& arrived = wheelArrived[key == PSEUDO_KEY_WHEEL_UP ? 0 : 1];
        if (!arrived)
            keyState[static_cast<size_t>(key)] = KEY_STATE_UP;
        arrived = false;
    }

    for (int key = 0; key < 256; ++key) {
        size_t k = static_cast<size_t>(key);
        if (key == PSEUDO_KEY_WHEEL_UP || key == PSEUDO_KEY_WHEEL_DOWN)
            continue;
        int polled = key;
        if (swapButtons && key == VK_LBUTTON)
            polled = VK_RBUTTON;
        else if (swapButtons && key == VK_RBUTTON)
            polled = VK_LBUTTON;
        // Read even when skipped below: a press latched while injection held the key, or the button
        // press the system derives from a touch, must not count as a new press afterwards.
        int16_t polledState = system.getAsyncKeyState(polled);
        if (!injected[k].empty() || heldByInjection[k] || (key == VK_LBUTTON && pointerMode == POINTER_MODE_TOUCH))
            continue;
        // A press latched since the last poll counts as down for this one, so a tap quicker than a
        // frame is seen once, and released at the next poll.
        bool down = polledState < 0 || (polledState & 0x0001) != 0;
        keyState[k] = advance(keyState[k], down, pressTime[k], now, repeatDelay);
        if (down && pointerMode == POINTER_MODE_TOUCH_IDLE && (key == VK_LBUTTON || key == VK_RBUTTON)) {
            pointerMode = POINTER_MODE_MOUSE;
            cursorFresh = false;
        }
    }
    lastUpdate = now;
    updateJoystick(now);
}

std::array<bool, 64> CInput::joystickKeys(const JOYSTATE& state)
{
    std::array<bool, 64> down {};
    for (size_t i = 0; i < 32; ++i)
        down[i] = (state.rgbButtons[i] & 0x80) != 0;
    // Axis order is part of the key numbering scripts use: X-, Y-, X+, Y+, Z-, Z+, Rx-, Ry-, Rx+,
    // Ry+, Rz-, Rz+, then the two sliders' minus and plus.
    const int32_t axes[] = { state.lX, state.lY, state.lZ, state.lRx, state.lRy, state.lRz };
    down[32] = axes[0] <= -axisThreshold;
    down[33] = axes[1] <= -axisThreshold;
    down[34] = axes[0] >= axisThreshold;
    down[35] = axes[1] >= axisThreshold;
    down[36] = axes[2] <= -axisThreshold;
    down[37] = axes[2] >= axisThreshold;
    down[38] = axes[3] <= -axisThreshold;
    down[39] = axes[4] <= -axisThreshold;
    down[40] = axes[3] >= axisThreshold;
    down[41] = axes[4] >= axisThreshold;
    down[42] = axes[5] <= -axisThreshold;
    down[43] = axes[5] >= axisThreshold;
    for (size_t s = 0; s < 2; ++s) {
        down[44 + 2 * s] = state.rglSlider[s] <= -axisThreshold;
        down[45 + 2 * s] = state.rglSlider[s] >= axisThreshold;
    }
    for (size_t h = 0; h < 4; ++h) {
        uint32_t angle = state.rgdwPOV[h];
        if ((angle & 0xFFFF) == 0xFFFF)
            continue;
        // Each boundary belongs to the clockwise neighbour: 4500 is right, 31500 is up.
        size_t base = 48 + 4 * h;
        if (angle < 4500 || angle > 31499)
            down[base + 1] = true;
        else if (angle < 13500)
            down[base + 2] = true;
        else if (angle < 22500)
            down[base + 3] = true;
        else
            down[base + 0] = true;
    }
    return down;
}

void CInput::openJoystickOnce()
{
    if (joystickOpened)
        return;
    joystickOpened = true;
    joystick = openFirstJoystick();
    // Read at once, so that the query that asked first already sees the device.
    updateJoystick(lastUpdate);
}

void CInput::updateJoystick(uint32_t now)
{
    if (!joystick)
        return;
    JOYSTATE state;
    std::array<bool, 64> down {};
    switch (joystick->read(state)) {
    case IJoystick::READ_OK:
        down = joystickKeys(state);
        break;
    case IJoystick::READ_LOST:
        // No reading this time: the keys keep their states until one succeeds.
        return;
    case IJoystick::READ_UNPLUGGED:
        // A device that has gone holds nothing down: its keys release instead of sticking.
        break;
    }
    for (size_t i = 0; i < 64; ++i)
        joystickState[i] = advance(joystickState[i], down[i], joystickPressTime[i], now, repeatDelay);
}

bool CInput::query(int key, QUERY which)
{
    if (key >= 256 && key < 320)
        openJoystickOnce();
    if (!isForeground())
        return false;
    if ((key == VK_LBUTTON || key == VK_RBUTTON) && !CInput::isCursorInClient())
        return false;
    int32_t state;
    if (key >= 0 && key < 256)
        state = keyState[static_cast<size_t>(key)];
    else if (key >= 256 && key < 320)
        state = joystickState[static_cast<size_t>(key - 256)];
    else
        return false;
    bool answer = false;
    switch (which) {
    case QUERY_PUSH: answer = state == KEY_STATE_PRESSED || state == KEY_STATE_REPEATING; break;
    case QUERY_DOWN:
        answer = state == KEY_STATE_PRESSED || state == KEY_STATE_HELD || state == KEY_STATE_REPEATING;
        break;
    case QUERY_DOWN_EDGE: answer = state == KEY_STATE_PRESSED; break;
    case QUERY_UP_EDGE: answer = state == KEY_STATE_RELEASED; break;
    }
    // A wheel notch is seen by one query only, so one notch never triggers two roles.
    if (answer && which != QUERY_UP_EDGE && (key == PSEUDO_KEY_WHEEL_UP || key == PSEUDO_KEY_WHEEL_DOWN))
        keyState[static_cast<size_t>(key)] = KEY_STATE_UP;
    return answer;
}

bool CInput::isPush(int key)
{
    return query(key, QUERY_PUSH);
}

bool CInput::isDown(int key)
{
    return query(key, QUERY_DOWN);
}

bool CInput::isDownEdge(int key)
{
    return query(key, QUERY_DOWN_EDGE);
}

bool CInput::isUpEdge(int key)
{
    return query(key, QUERY_UP_EDGE);
}

bool CInput::isCursorInRect(const TRect<float>& rect)
{
    updateCursor();
    return CInputBase::isCursorInRect(rect);
}

bool CInput::isCursorInClient()
{
    updateCursor();
    RECT client;
    if (!currentWindowSystem().getClientRect(window, client))
        return false;
    // Inclusive on both sides, so the column at x = client width counts as inside.
    return cursorPixel.x >= client.left && cursorPixel.x <= client.right && cursorPixel.y >= client.top
        && cursorPixel.y <= client.bottom;
}

const TPoint<float>& CInput::getCursorPoint()
{
    updateCursor();
    return cursorPoint;
}

const TPoint<int>& CInput::getCursorPixel()
{
    updateCursor();
    return cursorPixel;
}

void CInput::wheel(bool up)
{
    keyState[up ? PSEUDO_KEY_WHEEL_UP : PSEUDO_KEY_WHEEL_DOWN] = KEY_STATE_PRESSED;
    wheelArrived[up ? 0 : 1] = true;
}

void CInput::setCursorPos(int x, int y)
{
    IWindowSystem& system = currentWindowSystem();
    POINT point { static_cast<int32_t>(std::floor(static_cast<float>(x) / cursorScale + cursorOffsetX)),
                  static_cast<int32_t>(std::floor(static_cast<float>(y) / cursorScale + cursorOffsetY)) };
    if (system.clientToScreen(window, point))
        system.setCursorPos(point.x, point.y);
}

bool CInput::isForeground()
{
    HWND front = currentWindowSystem().getForegroundWindow();
    return front && (front == window || front == secondaryWindow);
}

void CInput::updateCursor()
{
    if (cursorFresh)
        return;
    TPoint<int> pixel(-1, -1);
    if (isForeground() && mousePosition(window, pixel)) {
        setCursorPixel(pixel);
    } else {
        cursorPixel = TPoint<int>(-1, -1);
        cursorPoint = TPoint<float>(-1.0f, -1.0f);
    }
    cursorFresh = true;
}

} // namespace quorvel
