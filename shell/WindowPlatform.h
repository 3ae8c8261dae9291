// The engine's view of the desktop on the game window: title, full screen, cursor, message boxes,
// the debug console (the standard output) and the stage drawn in the middle of a frame.
#pragma once

#include "engine/IEnginePlatform.h"

#include <memory>

namespace quorvel {

class CGameWindow;
class CIme;
class CStage;

class CWindowPlatform : public IEnginePlatform {
public:
    // The [ime] entry draws its candidates over the stage; without one they are not shown.
    explicit CWindowPlatform(CGameWindow& window, std::shared_ptr<CStage> stage = nullptr);
    ~CWindowPlatform() override;
    void setTitle(const std::string& utf8Title) override;
    bool isFullscreen() override;
    void toggleFullscreen() override;
    bool isMinimized() override;
    void setMinimized(bool minimized) override;
    void showCursor(bool show) override;
    void messageBox(const std::string& utf8Caption, const std::string& utf8Text) override;
    // The engine owns and closes the [dialog] window itself; the desktop holds nothing more of it.
    void closeDialog() override { }
    void closeIme() override;
    void openIme(std::shared_ptr<CTextLayer> layer, const std::string& utf8Initial,
                 std::function<void(const std::string&)> onChange, std::function<void()> onFinish) override;
    void writeConsole(const std::string& utf8Text) override;
    void writeClipboard(const std::string& utf8Text) override;
    void showScreenNow() override;

private:
    CGameWindow& window;
    std::shared_ptr<CStage> stage;
    // The running in-layer entry; null when none runs.
    std::unique_ptr<CIme> ime;
};

} // namespace quorvel
