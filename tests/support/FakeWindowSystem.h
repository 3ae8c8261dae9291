// A window system with no screen behind it: windows are rectangles in the shared tables, the screen
// and the frame are whatever the test sets, and posted messages wait in a plain queue.
#pragma once

#include "platform/WindowTable.h"

#include <deque>

namespace quorvel {

class CFakeWindowSystem final : public CWindowTable {
public:
    SIZE getScreenSize() const override { return screen; }
    RECT getMonitorRect(const RECT&) const override { return RECT { 0, 0, screen.cx, screen.cy }; }
    bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        posted.push_back(MSG { window, message, wParam, lParam, 0 });
        return true;
    }
    bool peekMessage(MSG& message) override
    {
        if (posted.empty())
            return false;
        message = posted.front();
        posted.pop_front();
        return true;
    }
    bool isTouchAvailable() const override { return touchAvailable; }
    void setTextInputArea(HWND window, const RECT* area) override
    {
        textInputWindow = area ? window : nullptr;
        textInputArea = area ? *area : RECT {};
    }

    SIZE screen { 1920, 1080 };
    // The frame of a captioned style, as the thickness of each side; popups have none.
    RECT captionFrame { 8, 31, 8, 8 };
    bool touchAvailable = false;
    std::deque<MSG> posted;
    int warps = 0;
    // Where text input is on; null while it is off.
    HWND textInputWindow = nullptr;
    RECT textInputArea {};

protected:
    RECT frameInsets(DWORD style) const override
    {
        return (style & WS_CAPTION) == WS_CAPTION ? captionFrame : RECT {};
    }
    bool nativeCreate(HWND, const std::string&) override { return false; }
    void nativeDestroy(HWND) override { }
    void nativeShow(HWND, int) override { }
    void nativeApplyStyle(HWND) override { }
    void nativeApplyRect(HWND) override { }
    void nativeWarpCursor(HWND, POINT) override { ++warps; }
};

// Installs a window system for the life of this object.
class CScopedWindowSystem {
public:
    explicit CScopedWindowSystem(IWindowSystem& system) { setWindowSystem(&system); }
    ~CScopedWindowSystem() { setWindowSystem(nullptr); }
    CScopedWindowSystem(const CScopedWindowSystem&) = delete;
    CScopedWindowSystem& operator=(const CScopedWindowSystem&) = delete;
};

} // namespace quorvel
