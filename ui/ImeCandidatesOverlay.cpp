/*
 * Lays an input method's candidates out in wrapped rows, cuts them down to one page, paints that
 * page and places it beside the composition. show runs the whole path: layOut, rowsAtOnce, page,
 * paint, then place. Layout and painting count in painted pixels, scale of them to a game pixel,
 * while composed, place and shownPlace are in game pixels; the layer's inverse scale joins the
 * two. A label's index stays its candidate's index all the way, which is why page empties labels
 * instead of removing them.
 */
#include "ui/ImeCandidatesOverlay.h"

#include "render/IGraphicsRenderer.h"
#include "render/ILayer.h"
#include "stage/Stage.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

const uint32_t BOX_COLOUR = 0xFFFFFFFF;
const uint32_t FRAME_COLOUR = 0xFF707070;
const uint32_t TEXT_COLOUR = 0xFF000000;
const uint32_t SELECTED_COLOUR = 0xFF0078D7;
const uint32_t SELECTED_TEXT = 0xFFFFFFFF;
// The frame, and the room around each label.
constexpr int BORDER = 1;
constexpr int PAD = 2;
// Larger lists are not drawn: a framework may send anything.
constexpr int MAX_SIDE = 8192;
// The list stands for the system's own candidate window, which draws every candidate it offers: a
// character the controls' face lacks comes from an installed face that has it, never a blank cell.
constexpr CControlPainter::Glyphs CANDIDATE_GLYPHS = CControlPainter::Glyphs::AnyInstalledFace;

} // namespace

CImeCandidatesOverlay::CImeCandidatesOverlay(CStage& stage_, CControlPainter& painter_, std::string overlayId_)
    : stage(stage_)
    , painter(painter_)
    , overlayId(std::move(overlayId_))
{
}

RECT CImeCandidatesOverlay::place(SIZE box, const RECT& composed, SIZE area)
{
    const int width = static_cast<int>(box.cx);
    const int height = static_cast<int>(box.cy);
    const int roomBelow = static_cast<int>(area.cy) - composed.bottom;
    const int roomAbove = composed.top;
    int top = composed.bottom;
    // Below is preferred; above is taken if the box fits there, or if it fits on neither side and
    // above is roomier. In an area 480 high with the composition from 400 to 420, a box of 100 has
    // 60 below and 400 above, so its top goes to 300.
    if (height > roomBelow && (height <= roomAbove || roomAbove > roomBelow))
        top = composed.top - height;
    // The inner maximum keeps the upper limit from falling below the lower one, which std::clamp
    // does not allow. A box larger than the area starts at 0 and runs over the far edge; one that
    // fits on neither side is pushed over the composition.
    top = std::clamp(top, 0, std::max(0, static_cast<int>(area.cy) - height));
    const int left = std::clamp(static_cast<int>(composed.left), 0, std::max(0, static_cast<int>(area.cx) - width));
    return RECT { left, top, left + width, top + height };
}

CImeCandidatesOverlay::CList CImeCandidatesOverlay::layOut(const CImeComposition& composition, int fontHeight,
                                                           int maxWidth)
{
    CList list;
    const int rowHeight = fontHeight + 2 * PAD;
    int x = BORDER;
    int y = BORDER;
    int widest = 0;
    for (size_t i = 0; i < composition.getCandidates().size(); ++i) {
        const std::u32string label = CControlPainter::decodeUtf8(composition.candidateLabel(i));
        // The text width is limited before it is added to x, so an enormous label cannot overflow
        // the sums below.
        const int width = std::min(MAX_SIDE, painter.textWidth(label, fontHeight, CANDIDATE_GLYPHS)) + 2 * PAD;
        // A label that does not fit the row starts the next one.
        if (x > BORDER && x + width + BORDER > maxWidth) {
            // With a maximum of 100, labels 60 and 50 wide go to separate rows, as 61 + 50 + 1 is
            // too much. A label wider than a whole row stays where it is when it comes first, else
            // it would leave an empty row before it.
            x = BORDER;
            y += rowHeight;
        }
        list.labels.push_back(RECT { x, y, x + width, y + rowHeight });
        x += width;
        widest = std::max(widest, x);
        // Candidates past this point get no rectangle, so labels can be shorter than the candidate
        // list.
        if (y > MAX_SIDE)
            break;
    }
    list.box = SIZE { std::min(MAX_SIDE, widest + BORDER), std::min(MAX_SIDE, y + rowHeight + BORDER) };
    // y is the top of the last row: with 20-pixel rows, a y of 41 means (41 - 1) / 20 + 1 = 3
    // rows.
    list.rows = (y - BORDER) / rowHeight + 1;
    list.rowHeight = rowHeight;
    return list;
}

int CImeCandidatesOverlay::rowsAtOnce(int rowCount, int rowHeight, int frame, const RECT& composed, SIZE area,
                                      float scale)
{
    if (rowCount <= 0 || rowHeight <= 0)
        return 0;
    // Counts the whole rows that fit in a room given in area pixels. A room of 60 at scale 2, with
    // a frame of 1 and 20-pixel rows, holds (120 - 2) / 20, so 5. Clamping comes before the cast,
    // so a negative room counts as 0.
    auto fit = [&](int room) {
        const float rows = std::floor((static_cast<float>(room) * scale - static_cast<float>(2 * frame))
                                      / static_cast<float>(rowHeight));
        return static_cast<int>(std::clamp(rows, 0.0f, static_cast<float>(rowCount)));
    };
    const int below = fit(static_cast<int>(area.cy) - composed.bottom);
    const int above = fit(composed.top);
    if (std::max(below, above) >= 1)
        return std::max(below, above);
    return std::max(1, fit(static_cast<int>(area.cy)));
}

CImeCandidatesOverlay::CList CImeCandidatesOverlay::page(const CList& list, int selected, int rowsShown)
{
    CList shown = list;
    if (list.rowHeight <= 0 || list.rows <= 0)
        return shown;
    // The return above ensures list.rows is at least 1, so the limits are in order.
    rowsShown = std::clamp(rowsShown, 1, list.rows);
    auto rowOf = [&](const RECT& label) { return (static_cast<int>(label.top) - BORDER) / list.rowHeight; };
    const bool hasSelection = selected >= 0 && static_cast<size_t>(selected) < list.labels.size();
    // Pages have fixed boundaries, so moving the selection within a page does not shift the rows.
    // With 3 rows to a page, row 7 gives 7 / 3 * 3 = 6, the page of rows 6 to 8.
    const int first = hasSelection ? rowOf(list.labels[static_cast<size_t>(selected)]) / rowsShown * rowsShown : 0;
    const int up = first * list.rowHeight;
    for (RECT& label : shown.labels) {
        // The row has to be read before the label is overwritten, because rowOf expects positions
        // in the full list.
        const int row = rowOf(label);
        label = row < first || row >= first + rowsShown
            ? RECT {}
            : RECT { label.left, label.top - up, label.right, label.bottom - up };
    }
    // Every page keeps the height of a full one, so that the box stays where it is while pages turn.
    shown.rows = rowsShown;
    shown.box.cy = rowsShown * list.rowHeight + 2 * BORDER;
    return shown;
}

void CImeCandidatesOverlay::paint(const CImeComposition& composition, const CList& list, int fontHeight,
                                  const CControlPainter::CCanvas& canvas)
{
    using P = CControlPainter;
    P::fillRect(canvas, RECT { 0, 0, canvas.width, canvas.height }, BOX_COLOUR);
    P::frameRect(canvas, RECT { 0, 0, canvas.width, canvas.height }, FRAME_COLOUR, BORDER);
    for (size_t i = 0; i < list.labels.size(); ++i) {
        const RECT& r = list.labels[i];
        // Labels of other pages were emptied by page; skipping them keeps i in step with the
        // candidates.
        if (r.right <= r.left)
            continue;
        const bool selected = composition.isSelected(i);
        if (selected)
            P::fillRect(canvas, r, SELECTED_COLOUR);
        painter.drawText(canvas, P::decodeUtf8(composition.candidateLabel(i)), r.left + PAD, r.top + PAD, r, fontHeight,
                         selected ? SELECTED_TEXT : TEXT_COLOUR, CANDIDATE_GLYPHS);
    }
}

void CImeCandidatesOverlay::show(const CImeComposition& composition, const RECT& composed, int fontHeight, float scale)
{
    std::shared_ptr<IGraphicsRenderer> renderer = stage.getRenderer();
    const SIZE area { stage.getWidth(), stage.getHeight() };
    // Without candidates, a renderer or a game area there is nothing to draw, and a list left from
    // an earlier call would be out of date, so it is taken down.
    if (composition.getCandidates().empty() || !renderer || area.cx <= 0 || area.cy <= 0) {
        hide();
        return;
    }
    scale = scale > 0 ? scale : 1.0f;
    // At least 1, so the row height that later divisions use stays positive.
    fontHeight = std::clamp(fontHeight, 1, 512);
    // Rows wrap at the game's width; a list taller than the room beside the composition turns pages
    // with the selection, so that the candidate space would enter is always in view.
    const int areaWidth = static_cast<int>(std::lround(static_cast<float>(area.cx) * scale));
    const int areaHeight = static_cast<int>(std::lround(static_cast<float>(area.cy) * scale));
    const CList all = layOut(composition, fontHeight, std::max(1, areaWidth));
    // Stays -1 when no laid-out candidate is selected, which makes page take the first page.
    int selected = -1;
    for (size_t i = 0; i < all.labels.size() && selected < 0; ++i)
        if (composition.isSelected(i))
            selected = static_cast<int>(i);
    const CList list = page(all, selected, rowsAtOnce(all.rows, all.rowHeight, BORDER, composed, area, scale));
    // The picture is held to the game's size in painted pixels, which also bounds the buffer
    // allocated below.
    const int width = std::clamp(static_cast<int>(list.box.cx), 1, std::max(1, areaWidth));
    const int height = std::clamp(static_cast<int>(list.box.cy), 1, std::max(1, areaHeight));
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    paint(composition, list, fontHeight, CControlPainter::CCanvas { pixels.data(), width, height, width });
    std::shared_ptr<ILayer> layer = CControlPainter::makeLayer(*renderer, pixels, width, height);
    if (!layer)
        return;
    // Back to game pixels, rounded up so that the placement reserves room for a partly covered
    // pixel: 101 painted pixels at scale 2 take 51.
    const SIZE box { std::min(area.cx, static_cast<int32_t>(std::ceil(static_cast<float>(width) / scale))),
                     std::min(area.cy, static_cast<int32_t>(std::ceil(static_cast<float>(height) / scale))) };
    // Set only once the layer exists, so after a failure the recorded place still belongs to the
    // entry the stage keeps.
    shownPlace = place(box, composed, area);
    layer->setLeft(static_cast<float>(shownPlace.left));
    layer->setTop(static_cast<float>(shownPlace.top));
    layer->setXScale(1.0f / scale);
    layer->setYScale(1.0f / scale);
    stage.overlays[overlayId] = layer;
    stage.requestRedraw();
}

void CImeCandidatesOverlay::hide()
{
    shownPlace = RECT {};
    // Asks for a redraw only if an entry was really removed, so repeated calls while hidden cost
    // nothing.
    if (stage.overlays.erase(overlayId))
        stage.requestRedraw();
}

} // namespace quorvel
