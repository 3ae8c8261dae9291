// Shows a text field on the stage: a white box with its text, the input method's composition and the
// caret at the field's rectangle of the game window, and the composition's candidates beside it, over
// everything else the stage draws.
#pragma once

#include "ui/ControlPainter.h"
#include "ui/ImeCandidatesOverlay.h"
#include "ui/TextField.h"

#include <memory>
#include <string>

namespace quorvel {

class CStage;
class CSystemFontCatalog;

class CTextFieldOverlay : public CTextField::IView {
public:
    // The stage must outlive the overlay; the catalog may be null (then text is not drawn).
    CTextFieldOverlay(CStage& stage, std::shared_ptr<CSystemFontCatalog> fonts);

    void show(const CTextField& field) override;
    void hide() override;

    // Paints the field into 0xAARRGGBB pixels of its size (pitch in pixels); the composition's rectangle
    // in them.
    RECT paint(const CTextField& field, uint32_t* pixels, int width, int height, int pitch);
    const CImeCandidatesOverlay& getCandidates() const { return candidates; }

private:
    CStage& stage;
    CControlPainter painter;
    // The stage's overlay entry of this field: no script id can name it.
    std::string overlayId;
    CImeCandidatesOverlay candidates;
};

} // namespace quorvel
