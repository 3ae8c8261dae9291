// One window of the engine: its own window class, its geometry, and the chain of message hooks
// other objects hang on it (touch, text entry, controls) before its own window procedure runs.
#pragma once

#include "platform/Messages.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quorvel {

class CWindow {
public:
    // True passes the message on; false ends its processing with the result written.
    using MessageHook = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)>;

    CWindow();
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // x or y INT_MAX centres the window on that axis; a width or height of 0 makes it as large as
    // the screen. Class name and title are UTF-8. True on failure: a top-level window does not fit
    // on the screen, the class name is taken, or the system made no window.
    virtual bool create(int x, int y, int width, int height, HICON icon, const char* className, const char* title,
                        DWORD style, int showCommand, HWND parent);
    // Gives the live window a new style and the frame of that style around the client size, at
    // x, y (INT_MAX centres). Only the stored frame changes. True when the window was placed.
    virtual bool setStyle(int x, int y, int width, int height, DWORD style);
    virtual void destroy();
    virtual int getX() const { return x; }
    virtual int getY() const { return y; }
    virtual int getWidth() const { return width; }
    virtual int getHeight() const { return height; }
    virtual float getAspectRatio() const { return aspectRatio; }
    virtual std::string getClassName() const { return className; }
    virtual DWORD getStyle() const { return style; }
    virtual int getShowCommand() const { return showCommand; }
    virtual HWND getParent() const { return parent; }
    virtual int getScreenWidth() const { return screenWidth; }
    virtual int getScreenHeight() const { return screenHeight; }
    virtual HWND getHwnd() const { return hwnd; }
    // One hook per owner; a second one replaces the first. Hooks run in ascending owner order.
    virtual void addMessageHook(const void* owner, MessageHook hook);
    virtual void removeMessageHooks(const void* owner);
    // The window's own handler, after the hooks; true passes the message to the system.
    virtual bool windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    int getFrameWidth() const { return frameWidth; }
    int getFrameHeight() const { return frameHeight; }

    // The procedure of every class registered by create.
    static LRESULT dispatchMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Every window made without a parent, oldest first; the first is the game window.
    static std::deque<CWindow*> topLevelWindows;
    static CWindow* getMainWindow();

protected:
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    float aspectRatio = 1.0f;
    std::string className;
    DWORD style = 0;
    int showCommand = 0;
    HWND parent = nullptr;
    int screenWidth = 0;
    int screenHeight = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    HWND hwnd = nullptr;
    std::map<const void*, MessageHook> hooks;

private:
    // Cleared by the destructor, so a dispatch that a hook ended by deleting this object stops.
    std::shared_ptr<bool> alive;
};

} // namespace quorvel
