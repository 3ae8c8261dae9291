/*
 * Keeps every window as a heap record whose address is its handle, and answers geometry, style,
 * property and input queries from those records. A change is written to the record first; for a
 * window without a parent a native hook of the derived class then carries it out, while child
 * windows stop at the tables. Messages run the procedure copied from the window's class, and
 * defWindowProc turns unhandled ones back into calls on the same tables. Focus, foreground and
 * cursor are plain handles into the table, so forget must clear them before a record dies.
 */
#include "platform/WindowTable.h"

#include "platform/ImeText.h"
#include "platform/VirtualKeys.h"

#include <algorithm>

namespace quorvel {

CWindowTable::CWindowTable() = default;
// Frees the remaining records without WM_DESTROY or nativeDestroy: the derived part that
// implements the native hooks is already gone by now.
CWindowTable::~CWindowTable() = default;

// The gate for handles: a null, stale or foreign one is only compared as a key, never
// dereferenced. The returned pointer is good until forget erases the record, so look it up again
// after running a window procedure.
WindowHandle* CWindowTable::find(HWND window) const
{
    auto found = windows.find(window);
    return found == windows.end() ? nullptr : found->second.get();
}

bool CWindowTable::registerClass(const std::string& name, WNDPROC procedure, HICON icon)
{
    if (name.empty() || !procedure)
        return true;
    // emplace leaves an existing entry untouched, so a second registration fails and the first
    // procedure and icon stay in force.
    return !classes.emplace(name, CClass { procedure, icon }).second;
}

void CWindowTable::unregisterClass(const std::string& name)
{
    // Windows already made keep working, because createWindow copied the procedure and icon into
    // their records.
    classes.erase(name);
}

HWND CWindowTable::createWindow(const std::string& className, const std::string& title, DWORD style, int x, int y,
                                int width, int height, HWND parent, void* createParams)
{
    auto windowClass = classes.find(className);
    if (windowClass == classes.end() || (parent && !find(parent)))
        return nullptr;
    auto record = std::make_unique<WindowHandle>();
    // The handle is the record's own address. It stays valid when the map grows, since the map
    // moves only the owning pointers.
    HWND window = record.get();
    record->className = className;
    record->procedure = windowClass->second.procedure;
    record->icon = windowClass->second.icon;
    record->style = style;
    record->parent = parent;
    POINT origin;
    if (parent)
        clientToScreen(parent, origin);
    // A child's x and y count from its parent's client corner but are stored as screen
    // coordinates. With that corner at (108, 131), a child at (10, 20) gets left 118 and top 151.
    record->rect = RECT { origin.x + x, origin.y + y, origin.x + x + width, origin.y + y + height };
    record->visible = (style & WS_VISIBLE) != 0;
    windows.emplace(window, std::move(record));
    order.push_back(window);
    // The record is in both tables by now, so find works inside nativeCreate and the WM_CREATE
    // handler. A native failure is undone with forget alone: the procedure has seen no message yet
    // and gets no WM_DESTROY.
    if (!parent && nativeCreate(window, title)) {
        forget(window);
        return nullptr;
    }
    CREATESTRUCT creation { createParams };
    // Answering -1 to WM_CREATE refuses the window. It then takes the full destroyWindow path, so
    // the procedure also sees WM_DESTROY and the native window is released.
    if (sendMessage(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&creation)) == -1) {
        destroyWindow(window);
        return nullptr;
    }
    return window;
}

void CWindowTable::destroyWindow(HWND window)
{
    if (!find(window))
        return;
    // The children are gathered first because each destroyWindow erases from order, which would
    // break a loop running over it. A child that an earlier one's handler already destroyed is
    // skipped by the check at the top.
    std::vector<HWND> children;
    for (HWND other : order)
        if (find(other)->parent == window)
            children.push_back(other);
    for (HWND child : children)
        destroyWindow(child);
    sendMessage(window, WM_DESTROY, 0, 0);
    // The procedure may have destroyed the window itself while handling WM_DESTROY.
    if (WindowHandle* record = find(window)) {
        if (!record->parent)
            nativeDestroy(window);
        forget(window);
    }
}

// Drops the window from every place that holds its handle. order and windows must lose it
// together: loops over order dereference find's result without a null check.
void CWindowTable::forget(HWND window)
{
    if (focus == window)
        focus = nullptr;
    if (foreground == window)
        foreground = nullptr;
    if (cursorWindow == window) {
        cursorWindow = nullptr;
        cursorInside = false;
    }
    order.erase(std::remove(order.begin(), order.end(), window), order.end());
    windows.erase(window);
}

bool CWindowTable::isWindow(HWND window) const
{
    return find(window) != nullptr;
}

HWND CWindowTable::getParent(HWND window) const
{
    WindowHandle* record = find(window);
    return record ? record->parent : nullptr;
}

void CWindowTable::showWindow(HWND window, int command)
{
    WindowHandle* record = find(window);
    if (!record)
        return;
    switch (command) {
    case SW_HIDE:
        record->visible = false;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        record->visible = true;
        record->iconic = true;
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        record->visible = true;
        record->iconic = false;
        break;
    // Other commands, SW_MAXIMIZE among them, make the window visible and leave iconic as it was;
    // the stored rectangle is not changed here either.
    default:
        record->visible = true;
        break;
    }
    if (!record->parent)
        nativeShow(window, command);
}

bool CWindowTable::isVisible(HWND window) const
{
    WindowHandle* record = find(window);
    return record && record->visible;
}

bool CWindowTable::isIconic(HWND window) const
{
    WindowHandle* record = find(window);
    return record && record->iconic;
}

DWORD CWindowTable::getStyle(HWND window) const
{
    WindowHandle* record = find(window);
    return record ? record->style : 0;
}

void CWindowTable::setStyle(HWND window, DWORD style)
{
    WindowHandle* record = find(window);
    if (!record)
        return;
    record->style = style;
    if (!record->parent)
        nativeApplyStyle(window);
}

// Here x and y are screen coordinates for child windows too, unlike in createWindow.
bool CWindowTable::setWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    WindowHandle* record = find(window);
    if (!record)
        return false;
    RECT& rect = record->rect;
    if (!(flags & SWP_NOMOVE)) {
        // Moving keeps the size, and sizing then works from the new corner. A window at (100, 100)
        // to (500, 400) moved to (50, 60) with SWP_NOSIZE ends at (450, 360).
        int w = rect.right - rect.left;
        int h = rect.bottom - rect.top;
        rect = RECT { x, y, x + w, y + h };
    }
    if (!(flags & SWP_NOSIZE)) {
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
    }
    // Only the two topmost markers are recorded; another insertAfter changes nothing in the
    // tables.
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST)
            record->topmost = true;
        else if (insertAfter == HWND_NOTOPMOST)
            record->topmost = false;
    }
    if (flags & SWP_SHOWWINDOW)
        record->visible = true;
    // Tested after SWP_SHOWWINDOW, so hiding wins when both flags are given.
    if (flags & SWP_HIDEWINDOW)
        record->visible = false;
    if (!record->parent)
        nativeApplyRect(window);
    return true;
}

bool CWindowTable::getWindowRect(HWND window, RECT& rect) const
{
    WindowHandle* record = find(window);
    if (!record)
        return false;
    rect = record->rect;
    return true;
}

bool CWindowTable::getClientRect(HWND window, RECT& rect) const
{
    WindowHandle* record = find(window);
    if (!record)
        return false;
    RECT insets = frameInsets(record->style);
    int width = record->rect.right - record->rect.left - insets.left - insets.right;
    int height = record->rect.bottom - record->rect.top - insets.top - insets.bottom;
    // With insets of 8 left, right and bottom and 31 on top, a 640 by 480 window has a 624 by 441
    // client area. The clamp gives 0 when the frame is larger than the window.
    rect = RECT { 0, 0, std::max(width, 0), std::max(height, 0) };
    return true;
}

void CWindowTable::setProperty(HWND window, const std::string& name, void* value)
{
    if (WindowHandle* record = find(window))
        record->properties[name] = value;
}

void* CWindowTable::getProperty(HWND window, const std::string& name) const
{
    WindowHandle* record = find(window);
    if (!record)
        return nullptr;
    auto found = record->properties.find(name);
    return found == record->properties.end() ? nullptr : found->second;
}

void CWindowTable::removeProperty(HWND window, const std::string& name)
{
    if (WindowHandle* record = find(window))
        record->properties.erase(name);
}

// The reverse of getClientRect: with those same insets, a client of 624 by 441 at (0, 0) becomes
// (-8, -31) to (632, 449), which is 640 by 480 again.
RECT CWindowTable::adjustWindowRect(const RECT& client, DWORD style) const
{
    RECT insets = frameInsets(style);
    return RECT { client.left - insets.left, client.top - insets.top, client.right + insets.right,
                  client.bottom + insets.bottom };
}

bool CWindowTable::screenToClient(HWND window, POINT& point) const
{
    // Passing the client corner through clientToScreen yields its screen position, which is then
    // subtracted. A bad handle leaves point unchanged.
    POINT origin;
    if (!clientToScreen(window, origin))
        return false;
    point.x -= origin.x;
    point.y -= origin.y;
    return true;
}

bool CWindowTable::clientToScreen(HWND window, POINT& point) const
{
    WindowHandle* record = find(window);
    if (!record)
        return false;
    RECT insets = frameInsets(record->style);
    point.x += record->rect.left + insets.left;
    point.y += record->rect.top + insets.top;
    return true;
}

LRESULT CWindowTable::dispatchMessage(const MSG& message)
{
    return message.hwnd ? sendMessage(message.hwnd, message.message, message.wParam, message.lParam) : 0;
}

LRESULT CWindowTable::sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowHandle* record = find(window);
    if (!record || !record->procedure)
        return 0;
    // The procedure runs before this returns and may destroy its own window, so record must not be
    // touched after the call.
    return record->procedure(window, message, wParam, lParam);
}

LRESULT CWindowTable::defWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        destroyWindow(window);
        return 0;
    case WM_IME_COMPOSITION:
        // A window that does not read the input method's result gets it as typed characters.
        if (lParam & GCS_RESULTSTR) {
            // The stored string is valid UTF-8.
            const std::string text = takeImeString(wParam);
            for (size_t i = 0; i < text.size();) {
                const auto lead = static_cast<unsigned char>(text[i]);
                // The lead byte gives the sequence length, and the shifted mask on the next line
                // keeps its payload bits. For E2 82 AC the length is 3 and the mask 0x0F, giving
                // 2, then 0x82, then 0x20AC.
                const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
                for (size_t k = 1; k < length && i + k < text.size(); ++k)
                    code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
                i += length;
                // WM_CHAR carries UTF-16 units, so a larger code goes out as a surrogate pair,
                // high half first. 0x1F600 becomes 0xD83D and 0xDE00.
                if (code >= 0x10000) {
                    postMessage(window, WM_CHAR, 0xD800 + ((code - 0x10000) >> 10), 1);
                    postMessage(window, WM_CHAR, 0xDC00 + ((code - 0x10000) & 0x3FF), 1);
                } else {
                    postMessage(window, WM_CHAR, code, 1);
                }
            }
        }
        return 0;
    case WM_TOUCH:
        // Nobody took the fingers: their record goes, or an unhooked window would pile them up.
        closeTouchInputHandle(lParam);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are not part of its number, so 0xF063 is handled
        // as 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Goes through the procedure rather than straight to destroyWindow, so the window can
            // handle WM_CLOSE itself and stay open.
            sendMessage(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            showWindow(window, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            showWindow(window, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            showWindow(window, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    default:
        return 0;
    }
}

// Reading is not neutral: it clears the latch. A key held down reads 0x8001 and then 0x8000; one
// tapped between two reads gives 0x0001 once and then 0.
int16_t CWindowTable::getAsyncKeyState(int virtualKey) const
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    size_t k = static_cast<size_t>(virtualKey);
    int16_t state = keys[k] ? static_cast<int16_t>(0x8000) : 0;
    if (pressedSinceRead[k])
        state = static_cast<int16_t>(state | 0x0001);
    pressedSinceRead[k] = false;
    return state;
}

bool CWindowTable::isKeyDown(int virtualKey) const
{
    return virtualKey >= 0 && virtualKey <= 255 && keys[static_cast<size_t>(virtualKey)];
}

void CWindowTable::setKeyDown(int virtualKey, bool down)
{
    if (virtualKey < 0 || virtualKey > 255)
        return;
    // A press is remembered until the key is next read: events are taken in a batch before each
    // frame's poll, so a press and release between two polls would otherwise never be seen.
    auto set = [this](int key, bool value) {
        size_t k = static_cast<size_t>(key);
        // Only the change from up to down latches, so repeated down events for a held key do not
        // count as new presses.
        if (value && !keys[k])
            pressedSinceRead[k] = true;
        keys[k] = value;
    };
    set(virtualKey, down);
    // The side-neutral modifier is down while either side is.
    auto pair = [&](int neutral, int left, int right) {
        set(neutral, keys[static_cast<size_t>(left)] || keys[static_cast<size_t>(right)]);
    };
    // Runs after the side key is stored, because pair reads both sides. With both shifts held,
    // releasing one leaves VK_SHIFT down.
    if (virtualKey == VK_LSHIFT || virtualKey == VK_RSHIFT)
        pair(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    else if (virtualKey == VK_LCONTROL || virtualKey == VK_RCONTROL)
        pair(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    else if (virtualKey == VK_LMENU || virtualKey == VK_RMENU)
        pair(VK_MENU, VK_LMENU, VK_RMENU);
}

void CWindowTable::releaseAllKeys()
{
    keys.fill(false);
    // Presses made for a window that has lost the keyboard are not its to answer.
    pressedSinceRead.fill(false);
}

void CWindowTable::setCursor(HWND window, POINT client)
{
    if (!window || !find(window)) {
        // Only the inside flag drops. The last window and point stay, so getCursorPos still
        // answers while getCursorWindow returns null.
        cursorInside = false;
        return;
    }
    cursorWindow = window;
    cursorInside = true;
    cursorClient = client;
}

bool CWindowTable::getCursorPos(POINT& point) const
{
    if (!cursorWindow)
        return false;
    // The point is stored relative to the client area, so the screen position follows when the
    // window moves.
    POINT screen = cursorClient;
    if (!clientToScreen(cursorWindow, screen))
        return false;
    point = screen;
    return true;
}

void CWindowTable::setCursorPos(int x, int y)
{
    // The point has to be stored against some window: the last one under the cursor, else the
    // foreground one, else the oldest. With no window at all the call does nothing.
    HWND window = cursorWindow ? cursorWindow : foreground;
    if (!window && !order.empty())
        window = order.front();
    POINT client { x, y };
    if (!window || !screenToClient(window, client))
        return;
    cursorWindow = window;
    cursorClient = client;
    if (!find(window)->parent)
        nativeWarpCursor(window, client);
}

HWND CWindowTable::getCursorWindow() const
{
    return cursorInside ? cursorWindow : nullptr;
}

void CWindowTable::setForeground(HWND window)
{
    foreground = find(window) ? window : nullptr;
    // Losing the foreground drops the focus too. Otherwise the focus stays if it is on the window
    // or a direct child of it, so an active child keeps the keyboard; elsewhere it moves to the
    // window.
    if (!foreground)
        focus = nullptr;
    else if (!focus || (focus != window && getParent(focus) != window))
        focus = window;
}

void CWindowTable::setFocus(HWND window)
{
    // An unknown or null handle leaves the focus where it was.
    if (find(window))
        focus = window;
}

int CWindowTable::showCursor(bool show)
{
    // The count is not clamped, so two hides need two shows before the cursor is visible again.
    cursorCount += show ? 1 : -1;
    return cursorCount;
}

LPARAM CWindowTable::storeTouchInputs(std::vector<TOUCHINPUT> inputs)
{
    // Handles count up from 1. The fingers stay stored until closeTouchInputHandle;
    // getTouchInputInfo only copies them.
    LPARAM handle = nextTouchHandle++;
    touchInputs.emplace(handle, std::move(inputs));
    return handle;
}

bool CWindowTable::getTouchInputInfo(LPARAM handle, std::vector<TOUCHINPUT>& inputs) const
{
    auto found = touchInputs.find(handle);
    if (found == touchInputs.end())
        return false;
    inputs = found->second;
    return true;
}

void CWindowTable::closeTouchInputHandle(LPARAM handle)
{
    touchInputs.erase(handle);
}

HWND CWindowTable::findByNativeId(uint32_t id) const
{
    // Children are skipped because they have no native window and their nativeId stays at the
    // default 0.
    for (HWND window : order)
        if (!find(window)->parent && find(window)->nativeId == id)
            return window;
    return nullptr;
}

bool CWindowTable::isFullScreenRect(const WindowHandle& record) const
{
    // WS_CAPTION consists of more than one bit, hence the comparison with the whole value: a popup
    // with only a border can still be full screen.
    if (!(record.style & WS_POPUP) || (record.style & WS_CAPTION) == WS_CAPTION)
        return false;
    // All four edges must match: on a 1920 by 1080 monitor a popup of 1920 by 1079 is an ordinary
    // window.
    RECT monitor = getMonitorRect(record.rect);
    return monitor.left == record.rect.left && monitor.top == record.rect.top && monitor.right == record.rect.right
        && monitor.bottom == record.rect.bottom;
}

} // namespace quorvel
