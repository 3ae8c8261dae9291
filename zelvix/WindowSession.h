// One use of the X display by an export: finds the running program's game window among the
// top-level windows and moves, sizes, stacks, shows and hides windows. Every export opens a
// session of its own, so the window is searched anew on each call.
#pragma once

#include <string>

struct _XDisplay;

namespace zelvix {

using WindowId = unsigned long; // an X window id; 0 is none

struct WindowRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

class CWindowSession {
public:
    // Opens the display of DISPLAY; without one every search finds nothing.
    CWindowSession();
    ~CWindowSession();
    CWindowSession(const CWindowSession&) = delete;
    CWindowSession& operator=(const CWindowSession&) = delete;

    // From the top of the stacking order down: the first top-level window that belongs to this
    // process, has no owner and is visible; 0 when there is none.
    WindowId findGameWindow();

    // The desktop's rectangle.
    WindowRect desktopRect();
    // The outer rectangle, frame included.
    WindowRect outerRect(WindowId window);
    // The client area: its position on the desktop and its size.
    WindowRect clientRect(WindowId window);
    // The window's class (the class part of WM_CLASS); "" when it has none.
    std::string className(WindowId window);

    // The client area becomes w x h with the outer corner at (x, y); a 0 keeps that coordinate.
    // The window is raised and shown.
    void setClientRect(WindowId window, int x, int y, int w, int h);
    // Outer rectangle to x, y, w, h, at the bottom of the stacking order, not activated.
    void placeAtBottom(WindowId window, const WindowRect& outer);
    void lowerToBottom(WindowId window);
    void raiseAndShow(WindowId window);
    void hideAtBottom(WindowId window);
    // Keeps the window above all others (the window manager's "above" state), or stops doing so.
    void setAbove(WindowId window, bool above);

private:
    struct Extents {
        long left = 0, right = 0, top = 0, bottom = 0;
    };
    Extents frameExtents(WindowId window);
    WindowId clientOf(WindowId topLevel, int depth);
    bool hasProperty(WindowId window, unsigned long atom);
    bool windowManagerRunning();

    _XDisplay* display = nullptr;
};

} // namespace zelvix
