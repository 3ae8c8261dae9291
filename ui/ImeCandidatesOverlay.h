// The input method's candidates beside an entry's composition: a box listing them, the selected one
// marked, over everything else the stage draws and kept inside the game. The entries that draw
// themselves (the text field, the dialog's field) show their composition's candidates through one.
#pragma once

#include "platform/ImeComposition.h"
#include "platform/Messages.h"
#include "ui/ControlPainter.h"

#include <string>
#include <vector>

namespace quorvel {

class CStage;

class CImeCandidatesOverlay {
public:
    // The stage and the painter must outlive the overlay; overlayId is the stage's entry it takes.
    CImeCandidatesOverlay(CStage& stage, CControlPainter& painter, std::string overlayId);

    // Shows the candidates below the composition (above it when there is no room below). composed is in
    // the game's pixels; the list is painted with fonts of fontHeight pixels at scale pixels to a
    // game pixel. No candidates: hides.
    void show(const CImeComposition& composition, const RECT& composed, int fontHeight, float scale);
    void hide();

    // Where a box of that size goes beside composed in an area, in the area's pixels.
    static RECT place(SIZE box, const RECT& composed, SIZE area);
    // The labels' rectangles of the list laid out in rows no wider than maxWidth, and the box around them.
    struct CList {
        std::vector<RECT> labels;
        SIZE box {};
    };
    CList layOut(const CImeComposition& composition, int fontHeight, int maxWidth);
    void paint(const CImeComposition& composition, const CList& list, int fontHeight,
               const CControlPainter::CCanvas& canvas);

    // What show placed last, in the game's pixels; empty while hidden.
    const RECT& getPlace() const { return shownPlace; }

private:
    CStage& stage;
    CControlPainter& painter;
    std::string overlayId;
    RECT shownPlace {};
};

} // namespace quorvel
