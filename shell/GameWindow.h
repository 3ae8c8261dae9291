// The game window: full screen on the desktop's own mode, a client that keeps its aspect ratio
// while the player sizes the window, and a second, fitted attempt when the requested size does not
// fit on the screen.
#pragma once

#include "platform/Window.h"

namespace quorvel {

class CGameWindow : public CWindow {
public:
    // On failure tries once more with the largest client of the same aspect ratio that fits.
    bool create(int x, int y, int width, int height, HICON icon, const char* className, const char* title,
                DWORD style, int showCommand, HWND parent) override;
    // 0 while in full screen.
    int getX() const override { return fullscreen ? 0 : x; }
    int getY() const override { return fullscreen ? 0 : y; }
    // Holds the aspect ratio on WM_SIZING while the fixed-aspect flag is set; passes everything on.
    bool windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    virtual void toggleFullscreen();
    virtual bool isFullscreen() const { return fullscreen; }
    virtual bool isFixedAspectRatio() const { return fixedAspectRatio; }
    virtual void setFixedAspectRatio(bool value) { fixedAspectRatio = value; }

private:
    bool fullscreen = false;
    bool fixedAspectRatio = false;
    // Which edge pair drove the last sizing step: the next step keeps to it unless the other pair moved.
    bool heightDriven = false;
};

} // namespace quorvel
