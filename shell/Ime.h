// In-layer text entry: the player's typing and the input method's composition (underlined) are drawn
// by the engine into a message layer, after the text already on its page, whenever they change, and
// the composition's candidates beside it over the game, as the engine's other entries show them.
// Characters the layer's font lacks are drawn in the installed face the candidates are drawn in. It
// listens to the main window's messages through a hook and reports the text through two callbacks.
#pragma once

#include "platform/ImeComposition.h"
#include "platform/Messages.h"
#include "text/TextLayer.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvel {

class CControlPainter;
class CImeCandidatesOverlay;
class CStage;

class CIme {
public:
    // The candidates are drawn over the stage's picture; without a stage they are not shown.
    explicit CIme(std::shared_ptr<CStage> stage = nullptr);
    CIme(const CIme&) = delete;
    CIme& operator=(const CIme&) = delete;
    // Closes the entry.
    virtual ~CIme();

    // Starts an entry with initial (UTF-8) drawn into layer, hooked on the main window when there
    // is one. False: success.
    virtual bool open(std::shared_ptr<CTextLayer> layer, const std::string& initial);
    virtual std::string getText() const { return text; }
    virtual void setOnChange(std::function<void(const std::string&)> callback) { onChange = std::move(callback); }
    virtual void setOnFinish(std::function<void()> callback) { onFinish = std::move(callback); }
    // True passes the message on.
    virtual bool handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    virtual void redraw();
    // Empties the entry and unhooks it; the layer is kept.
    virtual void close();

    bool isFinished() const { return finished; }

private:
    // Removes the last whole UTF-8 character; never more than the text holds.
    void eraseLastCharacter();
    void add(const std::string& utf8);
    // Shows the candidates beside the blocks of the layer's page from firstComposed on.
    void showCandidates(size_t firstComposed);

    std::shared_ptr<CTextLayer> layer;
    // The page's end when the entry opened: each redraw starts there.
    CTextLayer::CPageMark pageBefore;
    std::string text;
    std::function<void(const std::string&)> onChange;
    std::function<void()> onFinish;
    bool finished = false;
    bool imeOpen = false;
    // The first half of a character beyond U+FFFF typed as two WM_CHAR units.
    char16_t pendingHighSurrogate = 0;
    CImeComposition composition;
    bool hooked = false;
    std::shared_ptr<CStage> stage;
    std::unique_ptr<CControlPainter> painter;
    std::unique_ptr<CImeCandidatesOverlay> candidates;
};

} // namespace quorvel
