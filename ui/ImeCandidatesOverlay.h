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
    // game pixel. A list taller than the room beside the composition shows the page of rows that
    // holds the selected candidate. No candidates: hides.
    void show(const CImeComposition& composition, const RECT& composed, int fontHeight, float scale);
    void hide();

    // Where a box of that size goes beside composed in an area, in the area's pixels.
    static RECT place(SIZE box, const RECT& composed, SIZE area);
    // How many of rowCount rows (rowHeight pixels each, frame pixels above and below them all, at
    // scale pixels to an area pixel) show at once beside composed: all where one side holds them,
    // else as many as the roomier side holds, so that the composition stays in view; where neither
    // side holds a row, as many as the area holds (over the composition), and always at least one.
    static int rowsAtOnce(int rowCount, int rowHeight, int frame, const RECT& composed, SIZE area, float scale);
    // The labels' rectangles of the list laid out in rows no wider than maxWidth, and the box around them.
    struct CList {
        std::vector<RECT> labels;
        SIZE box {};
        int rows = 0;
        int rowHeight = 0;
    };
    CList layOut(const CImeComposition& composition, int fontHeight, int maxWidth);
    // The page of rowsShown rows that holds the selected label (the first page without a selection):
    // its labels moved up to the top of the box, the others emptied, the box cut to the page.
    static CList page(const CList& list, int selected, int rowsShown);
    // Paints the labels of the list; empty ones are not shown.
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
