#include "zelvix/WindowSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <climits>
#include <unistd.h>
#include <vector>

namespace zelvix {

namespace {

// A window that went away between the search and the request must not end the program, which
// Xlib's default error handler would do; errors are ignored for the length of a session.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

XErrorHandler previousHandler = nullptr;

// The protocol carries positions as 16-bit signed and sizes as 16-bit unsigned numbers, and a
// size of 0 is an error; numbers from scripts are brought into range instead of wrapping.
int clampPosition(long value)
{
    return static_cast<int>(std::clamp<long>(value, SHRT_MIN, SHRT_MAX));
}

unsigned clampSize(long value)
{
    return static_cast<unsigned>(std::clamp<long>(value, 1, SHRT_MAX));
}

// The 32-bit items of a property (X hands them out as longs); empty when it is missing.
std::vector<unsigned long> cardinals(Display* display, Window window, Atom property, Atom type, long most)
{
    std::vector<unsigned long> values;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, most, False, type, &actualType, &format, &count, &after,
                           &data)
            == Success
        && data != nullptr && format == 32) {
        const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

} // namespace

CWindowSession::CWindowSession()
    : display(XOpenDisplay(nullptr))
{
    if (display)
        previousHandler = XSetErrorHandler(ignoreErrors);
}

CWindowSession::~CWindowSession()
{
    if (display == nullptr)
        return;
    // Every request reaches the server, and its errors are seen, before the handler goes back.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
}

bool CWindowSession::hasProperty(WindowId window, unsigned long atom)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, window, atom, 0, 0, False, AnyPropertyType, &actualType, &format,
                                          &count, &after, &data)
            == Success
        && actualType != None;
    if (data)
        XFree(data);
    return found;
}

// A program's top-level window is a child of the root, or, under a window manager, sits inside
// the manager's frame; the client is the window that carries the process id or WM_STATE.
WindowId CWindowSession::clientOf(WindowId topLevel, int depth)
{
    if (hasProperty(topLevel, XInternAtom(display, "_NET_WM_PID", False))
        || hasProperty(topLevel, XInternAtom(display, "WM_STATE", False)))
        return topLevel;
    if (depth == 0)
        return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    WindowId client = 0;
    if (XQueryTree(display, topLevel, &root, &parent, &children, &count)) {
        for (unsigned i = count; i-- > 0 && client == 0;)
            client = clientOf(children[i], depth - 1);
    }
    if (children)
        XFree(children);
    return client;
}

WindowId CWindowSession::findGameWindow()
{
    if (display == nullptr)
        return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const unsigned long self = static_cast<unsigned long>(getpid());
    WindowId found = 0;
    // The tree lists the children bottom first; the search goes from the top down.
    for (unsigned i = count; i-- > 0 && found == 0;) {
        const WindowId client = clientOf(children[i], 2);
        if (client == 0)
            continue;
        const std::vector<unsigned long> pid = cardinals(display, client, pidAtom, XA_CARDINAL, 1);
        if (pid.empty() || pid[0] != self)
            continue;
        // Transient for the root window is the ICCCM mark of a window of a group, which toolkits
        // put on ordinary top-level windows too; only a real window is an owner.
        Window owner = None;
        if (XGetTransientForHint(display, client, &owner) && owner != None && owner != root)
            continue;
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(display, client, &attributes) || attributes.map_state != IsViewable)
            continue;
        found = client;
    }
    if (children)
        XFree(children);
    return found;
}

WindowRect CWindowSession::desktopRect()
{
    if (display == nullptr)
        return {};
    const int screen = DefaultScreen(display);
    return { 0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen) };
}

CWindowSession::Extents CWindowSession::frameExtents(WindowId window)
{
    Extents extents;
    const std::vector<unsigned long> values
        = cardinals(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 4);
    if (values.size() == 4) {
        extents.left = static_cast<long>(values[0]);
        extents.right = static_cast<long>(values[1]);
        extents.top = static_cast<long>(values[2]);
        extents.bottom = static_cast<long>(values[3]);
    }
    return extents;
}

WindowRect CWindowSession::clientRect(WindowId window)
{
    WindowRect rect;
    if (display == nullptr || window == 0)
        return rect;
    XWindowAttributes attributes {};
    Window child = None;
    if (!XGetWindowAttributes(display, window, &attributes)
        || !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rect.left, &rect.top, &child))
        return {};
    rect.width = attributes.width;
    rect.height = attributes.height;
    return rect;
}

WindowRect CWindowSession::outerRect(WindowId window)
{
    WindowRect rect = clientRect(window);
    if (rect.width == 0)
        return rect;
    const Extents extents = frameExtents(window);
    rect.left -= static_cast<int>(extents.left);
    rect.top -= static_cast<int>(extents.top);
    rect.width += static_cast<int>(extents.left + extents.right);
    rect.height += static_cast<int>(extents.top + extents.bottom);
    return rect;
}

std::string CWindowSession::className(WindowId window)
{
    std::string name;
    XClassHint hint {};
    if (display && window && XGetClassHint(display, window, &hint)) {
        if (hint.res_class)
            name = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return name;
}

void CWindowSession::setClientRect(WindowId window, int x, int y, int w, int h)
{
    if (display == nullptr || window == 0)
        return;
    const WindowRect outer = outerRect(window);
    const unsigned width = clampSize(w), height = clampSize(h);
    // A window of fixed size (equal least and largest size hints) keeps a fixed size, the new one:
    // a window manager would otherwise refuse the change.
    XSizeHints hints {};
    long supplied = 0;
    if (XGetWMNormalHints(display, window, &hints, &supplied) && (hints.flags & PMinSize) && (hints.flags & PMaxSize)
        && hints.min_width == hints.max_width && hints.min_height == hints.max_height) {
        hints.min_width = hints.max_width = static_cast<int>(width);
        hints.min_height = hints.max_height = static_cast<int>(height);
        XSetWMNormalHints(display, window, &hints);
    }
    // With the default north-west gravity the window manager puts the frame's outer corner at
    // the requested position, and without one the window has no frame: either way the outer corner.
    XMoveResizeWindow(display, window, clampPosition(x != 0 ? x : outer.left), clampPosition(y != 0 ? y : outer.top),
                      width, height);
    XMapRaised(display, window);
}

void CWindowSession::placeAtBottom(WindowId window, const WindowRect& outer)
{
    if (display == nullptr || window == 0)
        return;
    const WindowRect frame = outerRect(window);
    const WindowRect client = clientRect(window);
    XMoveResizeWindow(display, window, clampPosition(outer.left), clampPosition(outer.top),
                      clampSize(static_cast<long>(outer.width) - (frame.width - client.width)),
                      clampSize(static_cast<long>(outer.height) - (frame.height - client.height)));
    XLowerWindow(display, window);
}

void CWindowSession::lowerToBottom(WindowId window)
{
    if (display && window)
        XLowerWindow(display, window);
}

void CWindowSession::raiseAndShow(WindowId window)
{
    if (display && window)
        XMapRaised(display, window);
}

void CWindowSession::hideAtBottom(WindowId window)
{
    if (display == nullptr || window == 0)
        return;
    XLowerWindow(display, window);
    // Withdrawing (not only unmapping) tells a window manager to take the frame away as well.
    XWithdrawWindow(display, window, DefaultScreen(display));
}

bool CWindowSession::windowManagerRunning()
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const std::vector<unsigned long> root = cardinals(display, DefaultRootWindow(display), check, XA_WINDOW, 1);
    if (root.empty() || root[0] == 0)
        return false;
    // A stale property outlives a manager that ended: its own window must point at itself.
    const std::vector<unsigned long> self = cardinals(display, root[0], check, XA_WINDOW, 1);
    return !self.empty() && self[0] == root[0];
}

void CWindowSession::setAbove(WindowId window, bool above)
{
    if (display == nullptr || window == 0)
        return;
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom aboveAtom = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    if (windowManagerRunning()) {
        // A managed window's state is the manager's to change; it is asked.
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = above ? 1 : 0; // add or remove
        event.xclient.data.l[1] = static_cast<long>(aboveAtom);
        event.xclient.data.l[3] = 1; // from an application
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    } else {
        // Without a manager the state is only a mark on the window, kept as the manager would.
        std::vector<unsigned long> atoms = cardinals(display, window, state, XA_ATOM, 64);
        atoms.erase(std::remove(atoms.begin(), atoms.end(), aboveAtom), atoms.end());
        if (above)
            atoms.push_back(aboveAtom);
        XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    }
    if (above)
        XRaiseWindow(display, window);
}

} // namespace zelvix
