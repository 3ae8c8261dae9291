// Shows the engine's dialog on the stage: laid out in the game area, painted with an installed face
// into a picture that rides over everything else the stage draws, and redrawn at every change.
#pragma once

#include "ui/ControlPainter.h"
#include "ui/Dialog.h"
#include "ui/ImeCandidatesOverlay.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

class CStage;
class CSystemFontCatalog;

class CDialogOverlay : public CDialog::IHost {
public:
    // The stage's overlay entry the dialog takes: no script id can name it.
    static constexpr const char* OVERLAY_ID = "\x01" "dialog";

    // The stage must outlive the overlay; the catalog may be null (then text is not drawn).
    CDialogOverlay(CStage& stage, std::shared_ptr<CSystemFontCatalog> fonts);
    ~CDialogOverlay() override;

    SIZE getArea() override;
    POINT fromWindow(POINT client) override;
    RECT toWindow(const RECT& area) override;
    int measure(const std::string& utf8Line, int fontHeight) override;
    int lineHeight(int fontHeight) override;
    RECT frameInsets(int fontHeight) override;
    void show(const CDialog& dialog) override;
    void hide() override;

    // Paints the dialog into 0xAARRGGBB pixels of its frame size (pitch in pixels): caption, client,
    // text box with the input method's composition, buttons, the focused control outlined. The
    // composition's rectangle in the pixels.
    RECT paint(const CDialog& dialog, uint32_t* pixels, int width, int height, int pitch);
    // The title as the caption shows it: one too long for the caption's part in the game ends in "…".
    std::u32string captionText(const CDialog& dialog);
    const CImeCandidatesOverlay& getCandidates() const { return candidates; }
    // The frame around the client: a caption above and a one-pixel border.
    static int captionHeight(int fontHeight);
    static constexpr int BORDER = 1;

private:
    void paintScrollBar(const CControlPainter::CCanvas& canvas, const CScrollBar& bar, int dx, int dy);

    CStage& stage;
    CControlPainter painter;
    CImeCandidatesOverlay candidates;
};

} // namespace quorvel
