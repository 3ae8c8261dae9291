// The window-message vocabulary the engine is written against: handle and parameter types, message
// numbers, system commands, window styles and the small records that travel with messages. The
// numbers are the ones scripts, hooks and saved settings already know, so they never change here.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel {

// A window of the platform layer. Opaque: only the layer looks behind it.
struct WindowHandle;
using HWND = WindowHandle*;

// The picture of an icon: ARGB pixels, rows from the top. An icon lives as long as the program, as
// the icons a program carries do.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
using HICON = const IconImage*;

using UINT = unsigned int;
using DWORD = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Right and bottom are exclusive, as the window system reports them.
struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct POINT {
    int32_t x = 0, y = 0;
};

struct SIZE {
    int32_t cx = 0, cy = 0;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// What WM_CREATE's lParam points to: the creation parameter given to createWindow.
struct CREATESTRUCT {
    void* createParams = nullptr;
};

// One finger of a WM_TOUCH message; x and y in hundredths of a screen pixel.
struct TOUCHINPUT {
    int32_t x = 0, y = 0;
    uintptr_t source = 0;
    DWORD dwID = 0;
    DWORD dwFlags = 0;
    DWORD dwMask = 0;
    DWORD dwTime = 0;
};

inline constexpr LPARAM MAKELPARAM(int low, int high)
{
    return static_cast<LPARAM>(static_cast<uint32_t>((static_cast<uint32_t>(low) & 0xFFFF) | (static_cast<uint32_t>(high) << 16)));
}
inline constexpr int LOWORD(uintptr_t value) { return static_cast<int>(value & 0xFFFF); }
inline constexpr int HIWORD(uintptr_t value) { return static_cast<int>((value >> 16) & 0xFFFF); }
// Mouse coordinates in lParam are signed 16-bit values: a point left of the client area is negative.
inline constexpr int GET_X_LPARAM(LPARAM value) { return static_cast<int16_t>(value & 0xFFFF); }
inline constexpr int GET_Y_LPARAM(LPARAM value) { return static_cast<int16_t>((value >> 16) & 0xFFFF); }
inline constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM value) { return static_cast<int16_t>((value >> 16) & 0xFFFF); }

// Message numbers.
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ENDSESSION = 0x0016,
    WM_ACTIVATEAPP = 0x001C,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,
    WM_XBUTTONDOWN = 0x020B,
    WM_XBUTTONUP = 0x020C,
    WM_SIZING = 0x0214,
    WM_ENTERSIZEMOVE = 0x0231,
    WM_EXITSIZEMOVE = 0x0232,
    WM_TOUCH = 0x0240,
    WM_MOUSELEAVE = 0x02A3,
    WM_TABLET_QUERYSYSTEMGESTURESTATUS = 0x02CC,
    WM_DISPLAYCHANGE = 0x007E,
    WM_USER = 0x0400,
    WM_APP = 0x8000,
};

// WM_SYSCOMMAND's wParam (the low four bits are the system's own).
enum : WPARAM {
    SC_SIZE = 0xF000,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_KEYMENU = 0xF100,
    SC_RESTORE = 0xF120,
};

// WM_SIZE's wParam.
enum : WPARAM {
    SIZE_RESTORED = 0,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2,
};

// WM_ACTIVATE's low word.
enum : WPARAM {
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
};

// WM_SIZING's wParam: the edge being dragged.
enum : WPARAM {
    WMSZ_LEFT = 1,
    WMSZ_RIGHT = 2,
    WMSZ_TOP = 3,
    WMSZ_TOPLEFT = 4,
    WMSZ_TOPRIGHT = 5,
    WMSZ_BOTTOM = 6,
    WMSZ_BOTTOMLEFT = 7,
    WMSZ_BOTTOMRIGHT = 8,
};

// Mouse-message wParam flags.
enum : WPARAM {
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010,
    MK_XBUTTON1 = 0x0020,
    MK_XBUTTON2 = 0x0040,
};

inline constexpr int WHEEL_DELTA = 120;

// Key-message lParam bits above the repeat count and scan code.
enum : LPARAM {
    KF_EXTENDED_BIT = 1 << 24,
    KF_ALTDOWN_BIT = 1 << 29,
    KF_REPEAT_BIT = 1 << 30,
    KF_UP_BIT = static_cast<LPARAM>(1u << 31),
};

// WM_TOUCH's TOUCHINPUT.dwFlags.
enum : DWORD {
    TOUCHEVENTF_MOVE = 0x0001,
    TOUCHEVENTF_DOWN = 0x0002,
    TOUCHEVENTF_UP = 0x0004,
};

// Window styles.
enum : DWORD {
    WS_OVERLAPPED = 0x00000000,
    WS_POPUP = 0x80000000,
    WS_CHILD = 0x40000000,
    WS_MINIMIZE = 0x20000000,
    WS_VISIBLE = 0x10000000,
    WS_CLIPCHILDREN = 0x02000000,
    WS_MAXIMIZE = 0x01000000,
    WS_CAPTION = 0x00C00000,
    WS_BORDER = 0x00800000,
    WS_SYSMENU = 0x00080000,
    WS_THICKFRAME = 0x00040000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
};

// showWindow commands.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_MAXIMIZE = 3,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_RESTORE = 9,
};

// setWindowPos flags and the insert-after handles for the top-most band.
enum : UINT {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOACTIVATE = 0x0010,
    SWP_FRAMECHANGED = 0x0020,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
    SWP_NOCOPYBITS = 0x0100,
};
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));

} // namespace quorvel
