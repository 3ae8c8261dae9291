#include "shell/WindowPlatform.h"
#include "platform/Clipboard.h"

#include "platform/MessageBox.h"
#include "platform/WindowSystem.h"
#include "platform/WindowTable.h"
#include "shell/GameWindow.h"
#include "shell/Ime.h"
#include "stage/Stage.h"
#include "text/TextLayer.h"

#include <SDL.h>
#include <cstdio>

namespace quorvel {

CWindowPlatform::CWindowPlatform(CGameWindow& window_, std::shared_ptr<CStage> stage_)
    : window(window_)
    , stage(std::move(stage_))
{
}

CWindowPlatform::~CWindowPlatform() = default;

void CWindowPlatform::closeIme()
{
    ime.reset();
}

void CWindowPlatform::openIme(std::shared_ptr<CTextLayer> layer, const std::string& utf8Initial,
                              std::function<void(const std::string&)> onChange, std::function<void()> onFinish)
{
    // The old entry unhooks itself before the new one hooks on.
    ime.reset();
    ime = std::make_unique<CIme>(stage);
    ime->setOnChange(std::move(onChange));
    ime->setOnFinish(std::move(onFinish));
    ime->open(std::move(layer), utf8Initial);
}

void CWindowPlatform::setTitle(const std::string& utf8Title)
{
    // The window layer has no caption call of its own; the real window behind the handle takes it.
    HWND hwnd = window.getHwnd();
    if (hwnd && hwnd->native)
        SDL_SetWindowTitle(static_cast<SDL_Window*>(hwnd->native), utf8Title.c_str());
}

bool CWindowPlatform::isFullscreen()
{
    return window.isFullscreen();
}

void CWindowPlatform::toggleFullscreen()
{
    window.toggleFullscreen();
}

bool CWindowPlatform::isMinimized()
{
    HWND hwnd = window.getHwnd();
    return hwnd && currentWindowSystem().isIconic(hwnd);
}

void CWindowPlatform::setMinimized(bool minimized)
{
    if (HWND hwnd = window.getHwnd())
        currentWindowSystem().showWindow(hwnd, minimized ? SW_MINIMIZE : SW_RESTORE);
}

void CWindowPlatform::showCursor(bool show)
{
    // The display count is brought across zero however often it was raised or lowered before.
    IWindowSystem& system = currentWindowSystem();
    if (show) {
        while (system.showCursor(true) < 0) { }
    } else {
        while (system.showCursor(false) >= 0) { }
    }
}

void CWindowPlatform::messageBox(const std::string& utf8Caption, const std::string& utf8Text)
{
    quorvel::messageBox(window.getHwnd(), utf8Text, utf8Caption, MB_OK);
}

void CWindowPlatform::writeConsole(const std::string& utf8Text)
{
    std::fwrite(utf8Text.data(), 1, utf8Text.size(), stdout);
    std::fflush(stdout);
}

void CWindowPlatform::writeClipboard(const std::string& utf8Text)
{
    // As the system call it stands for, a failure is not reported.
    setClipboardText(utf8Text);
}

void CWindowPlatform::showScreenNow()
{
    // As the frame's own drawing: a window already destroyed (a close served, its WM_QUIT still on the
    // way) has no screen to present to.
    HWND hwnd = window.getHwnd();
    if (stage && hwnd && currentWindowSystem().isWindow(hwnd))
        stage->draw();
}

} // namespace quorvel
