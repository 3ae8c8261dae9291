// The window layer's own tables, shared by the SDL service and the test fake: window classes, the
// windows with their geometry, style and properties, and the polled keyboard, cursor, focus and
// touch state. What a real window system must do (make a native window, move it, read the screen,
// carry posted messages) is left to the derived class.
#pragma once

#include "platform/WindowSystem.h"

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel {

struct WindowHandle {
    std::string className;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    HWND parent = nullptr;
    RECT rect;        // the whole window, screen coordinates
    bool visible = false;
    bool iconic = false;
    bool topmost = false;
    std::map<std::string, void*> properties;
    HICON icon = nullptr;   // its class's icon
    void* native = nullptr; // the real window behind a top-level window, if any
    uint32_t nativeId = 0;
};

class CWindowTable : public IWindowSystem {
public:
    CWindowTable();
    ~CWindowTable() override;

    bool registerClass(const std::string& name, WNDPROC procedure, HICON icon) override;
    void unregisterClass(const std::string& name) override;
    HWND createWindow(const std::string& className, const std::string& title, DWORD style, int x, int y, int width,
                      int height, HWND parent, void* createParams) override;
    void destroyWindow(HWND window) override;
    bool isWindow(HWND window) const override;
    HWND getParent(HWND window) const override;
    void showWindow(HWND window, int command) override;
    bool isVisible(HWND window) const override;
    bool isIconic(HWND window) const override;
    DWORD getStyle(HWND window) const override;
    void setStyle(HWND window, DWORD style) override;
    bool setWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) override;
    bool getWindowRect(HWND window, RECT& rect) const override;
    bool getClientRect(HWND window, RECT& rect) const override;
    void setProperty(HWND window, const std::string& name, void* value) override;
    void* getProperty(HWND window, const std::string& name) const override;
    void removeProperty(HWND window, const std::string& name) override;
    RECT adjustWindowRect(const RECT& client, DWORD style) const override;
    bool screenToClient(HWND window, POINT& point) const override;
    bool clientToScreen(HWND window, POINT& point) const override;
    LRESULT dispatchMessage(const MSG& message) override;
    LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT defWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int16_t getAsyncKeyState(int virtualKey) const override;
    bool getCursorPos(POINT& point) const override;
    void setCursorPos(int x, int y) override;
    HWND getCursorWindow() const override;
    HWND getForegroundWindow() const override { return foreground; }
    HWND getFocus() const override { return focus; }
    void setFocus(HWND window) override;
    int showCursor(bool show) override;
    bool areMouseButtonsSwapped() const override { return swapButtons; }
    bool getTouchInputInfo(LPARAM handle, std::vector<TOUCHINPUT>& inputs) const override;
    void closeTouchInputHandle(LPARAM handle) override;

    // The tables, written by the event translator and by tests. A key that goes down stays latched
    // until getAsyncKeyState next reads it (bit 0 of the answer), as the system's own table does.
    void setKeyDown(int virtualKey, bool down);
    // Whether the key is down now, leaving its latched press for the next getAsyncKeyState.
    bool isKeyDown(int virtualKey) const;
    // Every key and button up, as after the window lost the keyboard.
    void releaseAllKeys();
    // The cursor at a client point of a window (null: outside every window).
    void setCursor(HWND window, POINT client);
    void setForeground(HWND window);
    void setMouseButtonsSwapped(bool swapped) { swapButtons = swapped; }
    // Keeps the fingers of one WM_TOUCH message and returns the handle for its lParam.
    LPARAM storeTouchInputs(std::vector<TOUCHINPUT> inputs);
    size_t openTouchHandles() const { return touchInputs.size(); }
    // The window whose native window has this id, null when none.
    HWND findByNativeId(uint32_t id) const;
    const std::vector<HWND>& getWindows() const { return order; }

protected:
    // The frame a style puts around the client area, as the thickness of each side.
    virtual RECT frameInsets(DWORD style) const = 0;
    // The native side of a top-level window; each returns true on failure where it can fail.
    virtual bool nativeCreate(HWND window, const std::string& title) = 0;
    virtual void nativeDestroy(HWND window) = 0;
    virtual void nativeShow(HWND window, int command) = 0;
    virtual void nativeApplyStyle(HWND window) = 0;
    virtual void nativeApplyRect(HWND window) = 0;
    virtual void nativeWarpCursor(HWND window, POINT client) = 0;

    WindowHandle* find(HWND window) const;
    bool isFullScreenRect(const WindowHandle& record) const;

private:
    struct CClass {
        WNDPROC procedure = nullptr;
        HICON icon = nullptr;
    };
    void forget(HWND window);

    std::map<std::string, CClass> classes;
    std::unordered_map<HWND, std::unique_ptr<WindowHandle>> windows;
    std::vector<HWND> order; // creation order, for lookups that want the first window
    std::array<bool, 256> keys {};
    // Reading a key hands its latched press over, hence mutable.
    mutable std::array<bool, 256> pressedSinceRead {};
    HWND cursorWindow = nullptr; // the window the cursor was last seen over
    bool cursorInside = false;
    POINT cursorClient { -1, -1 };
    HWND foreground = nullptr;
    HWND focus = nullptr;
    int cursorCount = 0;
    bool swapButtons = false;
    std::map<LPARAM, std::vector<TOUCHINPUT>> touchInputs;
    LPARAM nextTouchHandle = 1;
};

} // namespace quorvel
