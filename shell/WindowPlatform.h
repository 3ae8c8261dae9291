// The engine's view of the desktop on the game window: title, full screen, cursor, message boxes
// and the debug console (the standard output).
#pragma once

#include "engine/EnginePlatform.h"

namespace quorvel {

class CGameWindow;

class CWindowPlatform : public IEnginePlatform {
public:
    explicit CWindowPlatform(CGameWindow& window);
    void setTitle(const std::string& utf8Title) override;
    bool isFullscreen() override;
    void toggleFullscreen() override;
    bool isMinimized() override;
    void setMinimized(bool minimized) override;
    void showCursor(bool show) override;
    void messageBox(const std::string& utf8Caption, const std::string& utf8Text) override;
    // There are no dialog or text-entry windows yet.
    void closeDialog() override { }
    void closeIme() override { }
    void writeConsole(const std::string& utf8Text) override;
    void writeClipboard(const std::string& utf8Text) override;

private:
    CGameWindow& window;
};

} // namespace quorvel
