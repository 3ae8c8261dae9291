/*
 * Turns the window's touch messages into touchDown, touchMove and touchUp calls on the base
 * tracker, which does the gesture work. The constructor hooks the window only if touch is
 * available; otherwise no finger arrives this way. In the hook, false means the message was taken,
 * with its answer in result, and true passes it on.
 */
#include "shell/input/MultiTouch.h"

#include "platform/Clock.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"

#include <vector>

namespace quorvel {

CMultiTouch::CMultiTouch(CWindow& window_)
    : window(window_)
{
    if (!currentWindowSystem().isTouchAvailable())
        return;
    window.addMessageHook(this, [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        return handleMessage(hwnd, message, wParam, lParam, result);
    });
    available = true;
}

CMultiTouch::~CMultiTouch()
{
    // The hook captures this object, so it has to be gone before the object is.
    window.removeMessageHooks(this);
}

bool CMultiTouch::handleMessage(HWND hwnd, UINT message, WPARAM, LPARAM lParam, LRESULT& result)
{
    IWindowSystem& system = currentWindowSystem();
    if (message == WM_TOUCH) {
        std::vector<TOUCHINPUT> inputs;
        if (system.getTouchInputInfo(lParam, inputs)) {
            // All fingers of one message share one time, so those that land together are 0 ms
            // apart and join one gesture.
            uint32_t now = currentClock().milliseconds();
            for (const TOUCHINPUT& input : inputs) {
                // Hundredths of a screen pixel, truncated toward zero, then client pixels.
                POINT screen { input.x / 100, input.y / 100 };
                system.screenToClient(hwnd, screen);
                TPoint<int> point(screen.x, screen.y);
                int id = static_cast<int>(input.dwID);
                if (input.dwFlags & TOUCHEVENTF_DOWN)
                    touchDown(id, point, now);
                else if (input.dwFlags & TOUCHEVENTF_MOVE)
                    touchMove(id, point, now);
                else if (input.dwFlags & TOUCHEVENTF_UP)
                    touchUp(id, point, now);
            }
        }
        // Reached even when reading the inputs failed: the message is not passed on, so the handle
        // has to be closed here.
        system.closeTouchInputHandle(lParam);
        result = 0;
        return false;
    }
    if (message == WM_TABLET_QUERYSYSTEMGESTURESTATUS) {
        result = systemGestureStatus;
        return false;
    }
    return true;
}

} // namespace quorvel
