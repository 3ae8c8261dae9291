// The engine's platform seam for tests: records what the engine asks of the window and desktop.
#pragma once

#include "engine/IEnginePlatform.h"

#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// Keeps the engine's requests to the window in public fields, where a test reads them after
// running the engine. Requests that carry a state overwrite the last one, while message boxes and
// console text pile up and others are only counted. Nothing is shown on a real desktop.
class CFakeEnginePlatform final : public IEnginePlatform {
public:
    void setTitle(const std::string& utf8Title) override { title = utf8Title; }
    bool isFullscreen() override { return fullscreen; }
    void toggleFullscreen() override
    {
        fullscreen = !fullscreen;
        ++fullscreenToggles;
    }
    bool isMinimized() override { return minimized; }
    void setMinimized(bool value) override { minimized = value; }
    void showCursor(bool show) override { cursorShown = show; }
    void messageBox(const std::string& caption, const std::string& text) override
    {
        messageBoxes.emplace_back(caption, text);
    }
    void closeDialog() override { ++dialogsClosed; }
    // Only counts: the layer and callbacks from openIme stay set.
    void closeIme() override { ++imesClosed; }
    void openIme(std::shared_ptr<CTextLayer> layer, const std::string& utf8Initial,
                 std::function<void(const std::string&)> onChange, std::function<void()> onFinish) override
    {
        ++imesOpened;
        imeLayer = std::move(layer);
        imeInitial = utf8Initial;
        // Kept so that a test can act as the user, calling imeOnChange with typed text and then
        // imeOnFinish.
        imeOnChange = std::move(onChange);
        imeOnFinish = std::move(onFinish);
    }
    void writeConsole(const std::string& utf8Text) override { console += utf8Text; }
    void writeClipboard(const std::string& utf8Text) override { clipboard = utf8Text; }
    void showScreenNow() override
    {
        ++screensShown;
        // Runs after the count has gone up, so the callback sees the current screen included.
        // Calling an empty std::function would throw.
        if (onShowScreen)
            onShowScreen();
    }

    std::string title;
    bool fullscreen = false;
    int fullscreenToggles = 0;
    bool minimized = false;
    bool cursorShown = true;
    std::vector<std::pair<std::string, std::string>> messageBoxes;
    int dialogsClosed = 0;
    int imesClosed = 0;
    int imesOpened = 0;
    std::shared_ptr<CTextLayer> imeLayer;
    std::string imeInitial;
    std::function<void(const std::string&)> imeOnChange;
    std::function<void()> imeOnFinish;
    // Grows with each write until a test empties it, as CEngineFixture::takeLog does by swapping
    // it out.
    std::string console;
    std::string clipboard;
    int screensShown = 0;
    std::function<void()> onShowScreen;
};

} // namespace quorvel
