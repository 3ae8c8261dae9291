/*
 * Makes the game's window, holds its client area to a ratio during sizing and switches it in and
 * out of full screen. The methods share the base class's position, client size and style, which
 * the ratio and full-screen code turn into an outer rectangle through adjustWindowRect. In create,
 * true means failure, while in windowProc it passes the message on.
 */
#include "shell/GameWindow.h"

#include "platform/WindowSystem.h"

#include <cmath>

namespace quorvel {

bool CGameWindow::create(int x_, int y_, int width_, int height_, HICON icon, const char* className_,
                         const char* title, DWORD style_, int showCommand_, HWND parent_)
{
    if (!CWindow::create(x_, y_, width_, height_, icon, className_, title, style_, showCommand_, parent_))
        return false;
    // Only a size that did not fit is worth fitting; a screen-sized request has no ratio to keep.
    if (width_ <= 0 || height_ <= 0)
        return true;
    int availableWidth = screenWidth - frameWidth;
    int availableHeight = screenHeight - frameHeight;
    if (availableWidth <= 0 || availableHeight <= 0)
        return true;
    double ratio = static_cast<double>(width_) / static_cast<double>(height_);
    int fittedWidth;
    int fittedHeight;
    int fittedX;
    int fittedY;
    // Whichever side runs out first sets the scale. With 1000x700 available, a 1600x1200 request
    // (1.33 against 1.43) takes the full height and becomes 933x700; a 1600x800 request takes the
    // full width and becomes 1000x500.
    if (static_cast<double>(availableWidth) / static_cast<double>(availableHeight) > ratio) {
        fittedHeight = availableHeight;
        fittedWidth = static_cast<int>(std::floor(fittedHeight * ratio + 0.5));
        fittedX = (screenWidth - fittedWidth) / 2;
        fittedY = 0;
    } else {
        fittedWidth = availableWidth;
        fittedHeight = static_cast<int>(std::floor(fittedWidth / ratio + 0.5));
        fittedX = 0;
        fittedY = (screenHeight - fittedHeight) / 2;
    }
    // An extreme ratio can round a side to zero, and no window is tried at that size.
    if (fittedWidth <= 0 || fittedHeight <= 0)
        return true;
    return CWindow::create(fittedX, fittedY, fittedWidth, fittedHeight, icon, className_, title, style_,
                           showCommand_, parent_);
}

bool CGameWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&)
{
    if (message != WM_SIZING || !fixedAspectRatio || !lParam)
        return true;
    // A window made at screen size keeps the screen's ratio; a ratio that is no number holds nothing.
    if (!(aspectRatio > 0.0f) || !std::isfinite(aspectRatio))
        return true;
    IWindowSystem& system = currentWindowSystem();
    // The rectangle belongs to the message, so writing to it changes the size the window is about
    // to take.
    RECT& proposed = *reinterpret_cast<RECT*>(lParam);
    RECT frame = system.adjustWindowRect(RECT { 0, 0, width, height }, style);
    // The ratio binds the client area alone, so the frame's share is taken off before the division
    // and added back after.
    int frameW = frame.right - frame.left - width;
    int frameH = frame.bottom - frame.top - height;
    RECT current;
    if (!system.getWindowRect(window, current))
        return true;
    // Comparing with the window's present rectangle shows which edges moved. When a corner drag
    // moves both pairs, the pair that led the last step leads again.
    bool byHeight = heightDriven
        ? !(proposed.top == current.top && proposed.bottom == current.bottom)
        : proposed.left == current.left && proposed.right == current.right;
    WPARAM edge = wParam;
    if (!byHeight) {
        int clientWidth = proposed.right - proposed.left - frameW;
        int clientHeight = static_cast<int>(static_cast<float>(clientWidth) / aspectRatio);
        // The dragged corner's side gives way, so the opposite edge stays put. At ratio 1.5, a
        // client 900 wide gets a height of 600.
        if (edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
            proposed.top = proposed.bottom - (clientHeight + frameH);
        else if (edge != WMSZ_TOP && edge != WMSZ_BOTTOM)
            proposed.bottom = proposed.top + clientHeight + frameH;
        heightDriven = false;
    } else {
        int clientHeight = proposed.bottom - proposed.top - frameH;
        int clientWidth = static_cast<int>(static_cast<float>(clientHeight) * aspectRatio);
        if (edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
            proposed.left = proposed.right - (clientWidth + frameW);
        else if (edge != WMSZ_LEFT && edge != WMSZ_RIGHT)
            proposed.right = proposed.left + clientWidth + frameW;
        heightDriven = true;
    }
    return true;
}

void CGameWindow::toggleFullscreen()
{
    if (!hwnd)
        return;
    IWindowSystem& system = currentWindowSystem();
    if (system.isIconic(hwnd))
        system.showWindow(hwnd, SW_RESTORE);
    const UINT flags = SWP_NOCOPYBITS | SWP_SHOWWINDOW | SWP_FRAMECHANGED;
    if (fullscreen) {
        fullscreen = false;
        system.showWindow(hwnd, SW_HIDE);
        system.setStyle(hwnd, style);
        RECT frame = system.adjustWindowRect(RECT { 0, 0, width, height }, style);
        // Position and client size are still the windowed ones here, since going full screen
        // writes none of them. SWP_SHOWWINDOW brings back the window hidden above.
        system.setWindowPos(hwnd, HWND_NOTOPMOST, x, y, frame.right - frame.left, frame.bottom - frame.top, flags);
    } else {
        fullscreen = true;
        system.setStyle(hwnd, WS_POPUP | WS_CLIPCHILDREN);
        RECT normal;
        system.getWindowRect(hwnd, normal);
        // The window's own rectangle picks the monitor, which is why a minimized window is
        // restored first.
        RECT monitor = system.getMonitorRect(normal);
        system.setWindowPos(hwnd, HWND_TOPMOST, monitor.left, monitor.top, monitor.right - monitor.left,
                            monitor.bottom - monitor.top, flags);
    }
}

} // namespace quorvel
