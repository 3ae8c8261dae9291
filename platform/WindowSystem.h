// The window-and-events service: windows, their messages, and the polled keyboard, cursor, focus
// and touch state, in the shape the engine's window classes and input were written for.
//
// The real service runs on SDL (SdlWindowSystem); tests install a fake with a screen of any size.
// Both keep the polled state in the same tables (CWindowTable), so a test can push events or set
// the tables directly and the engine's input sees the same thing a player's hands would produce.
#pragma once

#include "platform/Messages.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;

    // Window classes: every window of a class runs the class's procedure. True on failure
    // (the name is already registered).
    virtual bool registerClass(const std::string& name, WNDPROC procedure, HICON icon) = 0;
    virtual void unregisterClass(const std::string& name) = 0;

    // Makes a window of a registered class at a whole-window rectangle (frame included); title in
    // UTF-8. WM_CREATE reaches the procedure, with a CREATESTRUCT holding createParams, before this
    // returns. A window with a parent is virtual: it lives in the tables only, the engine draws it
    // over the stage, and key messages reach it while it has the focus. Null on failure.
    virtual HWND createWindow(const std::string& className, const std::string& title, DWORD style, int x, int y,
                              int width, int height, HWND parent, void* createParams) = 0;
    // Sends WM_DESTROY to the window (its children first), then forgets it.
    virtual void destroyWindow(HWND window) = 0;
    virtual bool isWindow(HWND window) const = 0;
    virtual HWND getParent(HWND window) const = 0;
    virtual void showWindow(HWND window, int command) = 0;
    virtual bool isVisible(HWND window) const = 0;
    virtual bool isIconic(HWND window) const = 0;
    virtual DWORD getStyle(HWND window) const = 0;
    virtual void setStyle(HWND window, DWORD style) = 0;
    // Moves and sizes the whole window; a popup style over a whole monitor is full screen.
    // True on success.
    virtual bool setWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) = 0;
    // Screen coordinates of the whole window; the client rectangle starts at (0, 0). False for a
    // handle that is not a window.
    virtual bool getWindowRect(HWND window, RECT& rect) const = 0;
    virtual bool getClientRect(HWND window, RECT& rect) const = 0;
    virtual void setProperty(HWND window, const std::string& name, void* value) = 0;
    virtual void* getProperty(HWND window, const std::string& name) const = 0;
    virtual void removeProperty(HWND window, const std::string& name) = 0;

    // Screen geometry.
    // The whole-window rectangle around a client rectangle for a style.
    virtual RECT adjustWindowRect(const RECT& client, DWORD style) const = 0;
    // The primary screen's size in pixels.
    virtual SIZE getScreenSize() const = 0;
    // The rectangle of the monitor that overlaps the given one most (the primary when none does).
    virtual RECT getMonitorRect(const RECT& nearTo) const = 0;
    virtual bool screenToClient(HWND window, POINT& point) const = 0;
    virtual bool clientToScreen(HWND window, POINT& point) const = 0;

    // Messages.
    // Queues a message for the window; safe from any thread. False when it could not be queued.
    virtual bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Takes the next waiting message, turning pending system events into messages first.
    virtual bool peekMessage(MSG& message) = 0;
    virtual LRESULT dispatchMessage(const MSG& message) = 0;
    // Runs the window's procedure at once; 0 for a handle that is not a window.
    virtual LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // What the system does with a message nobody handled: system commands act on the window,
    // WM_CLOSE destroys it, everything else answers 0.
    virtual LRESULT defWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // Polled state.
    // Negative while the key or mouse button is down; bit 0 set when it went down since the
    // previous call for that key (which takes the latched press away).
    virtual int16_t getAsyncKeyState(int virtualKey) const = 0;
    // The cursor in screen coordinates; false when the system does not know it.
    virtual bool getCursorPos(POINT& point) const = 0;
    virtual void setCursorPos(int x, int y) = 0;
    // The top-level window under the cursor, null when the cursor is outside every window.
    virtual HWND getCursorWindow() const = 0;
    virtual HWND getForegroundWindow() const = 0;
    virtual HWND getFocus() const = 0;
    virtual void setFocus(HWND window) = 0;
    // The cursor's show counter: the cursor is visible while it is 0 or more. Returns the new count.
    virtual int showCursor(bool show) = 0;
    virtual bool areMouseButtonsSwapped() const = 0;

    // Touch.
    virtual bool isTouchAvailable() const = 0;
    // The fingers of a WM_TOUCH message (its lParam). False when the handle is unknown.
    virtual bool getTouchInputInfo(LPARAM handle, std::vector<TOUCHINPUT>& inputs) const = 0;
    virtual void closeTouchInputHandle(LPARAM handle) = 0;

    // Text entry of the engine's own fields. While it is on, typed text reaches the window with the
    // focus as WM_CHAR messages (UTF-16 units); area is the field in client pixels of window, where
    // the system may put its candidate window. Null switches it off.
    virtual void setTextInputArea(HWND window, const RECT* area) { (void)window; (void)area; }
    // The desktop's pixels per inch over 96 (the scale a dialog may follow); 1 when unknown.
    virtual double getDesktopScale() const { return 1.0; }
};

// The service in use: the one given to setWindowSystem, else the SDL one, made on first use.
IWindowSystem& currentWindowSystem();

// Installs a service for the whole process (nullptr goes back to the SDL one). The caller keeps it
// alive until it is replaced. Window thread only.
void setWindowSystem(IWindowSystem* system);

// The program's last act when the display server goes away under it (the connection broke; no
// window was closed): called once, on the thread that noticed, after which the process ends at
// once with the exit code the handler returns (1 when no handler is set: no game was running yet).
// No window call can be made any more, so the handler only saves what a close would save; its
// message boxes go to the error stream.
void setDisplayLostHandler(std::function<int()> handler);
// True once the display server has gone away.
bool isDisplayLost();
// True when windows of the SDL window system have no screen to go to: the windowing library could not
// start, or it fell back to a driver without one (no DISPLAY) that the environment did not ask for.
bool isDisplayMissing();

// Whether windows made from now on can carry a GL context (the default). A program that will draw
// with the CPU renderer only says so before its window exists: a GL-capable window loads the whole
// GL driver (llvmpipe and its compiler on a machine without a GPU) at creation, which costs most of
// the start-up time and memory of such a program.
void setGlWindows(bool capable);

} // namespace quorvel
