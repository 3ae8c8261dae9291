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
    if (height > roomBelow && (height <= roomAbove || roomAbove > roomBelow))
        top = composed.top - height;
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
        const int width = std::min(MAX_SIDE, painter.textWidth(label, fontHeight)) + 2 * PAD;
        // A label that does not fit the row starts the next one.
        if (x > BORDER && x + width + BORDER > maxWidth) {
            x = BORDER;
            y += rowHeight;
        }
        list.labels.push_back(RECT { x, y, x + width, y + rowHeight });
        x += width;
        widest = std::max(widest, x);
        if (y > MAX_SIDE)
            break;
    }
    list.box = SIZE { std::min(MAX_SIDE, widest + BORDER), std::min(MAX_SIDE, y + rowHeight + BORDER) };
    return list;
}

void CImeCandidatesOverlay::paint(const CImeComposition& composition, const CList& list, int fontHeight,
                                  const CControlPainter::CCanvas& canvas)
{
    using P = CControlPainter;
    P::fillRect(canvas, RECT { 0, 0, canvas.width, canvas.height }, BOX_COLOUR);
    P::frameRect(canvas, RECT { 0, 0, canvas.width, canvas.height }, FRAME_COLOUR, BORDER);
    for (size_t i = 0; i < list.labels.size(); ++i) {
        const RECT& r = list.labels[i];
        const bool selected = composition.isSelected(i);
        if (selected)
            P::fillRect(canvas, r, SELECTED_COLOUR);
        painter.drawText(canvas, P::decodeUtf8(composition.candidateLabel(i)), r.left + PAD, r.top + PAD, r, fontHeight,
                         selected ? SELECTED_TEXT : TEXT_COLOUR);
    }
}

void CImeCandidatesOverlay::show(const CImeComposition& composition, const RECT& composed, int fontHeight, float scale)
{
    std::shared_ptr<IGraphicsRenderer> renderer = stage.getRenderer();
    const SIZE area { stage.getWidth(), stage.getHeight() };
    if (composition.getCandidates().empty() || !renderer || area.cx <= 0 || area.cy <= 0) {
        hide();
        return;
    }
    scale = scale > 0 ? scale : 1.0f;
    fontHeight = std::clamp(fontHeight, 1, 512);
    // Rows wrap at the game's width; a list taller than the game shows its first rows.
    const int areaWidth = static_cast<int>(std::lround(static_cast<float>(area.cx) * scale));
    const int areaHeight = static_cast<int>(std::lround(static_cast<float>(area.cy) * scale));
    const CList list = layOut(composition, fontHeight, std::max(1, areaWidth));
    const int width = std::clamp(static_cast<int>(list.box.cx), 1, std::max(1, areaWidth));
    const int height = std::clamp(static_cast<int>(list.box.cy), 1, std::max(1, areaHeight));
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    paint(composition, list, fontHeight, CControlPainter::CCanvas { pixels.data(), width, height, width });
    std::shared_ptr<ILayer> layer = CControlPainter::makeLayer(*renderer, pixels, width, height);
    if (!layer)
        return;
    const SIZE box { std::min(area.cx, static_cast<int32_t>(std::ceil(static_cast<float>(width) / scale))),
                     std::min(area.cy, static_cast<int32_t>(std::ceil(static_cast<float>(height) / scale))) };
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
    if (stage.overlays.erase(overlayId))
        stage.requestRedraw();
}

} // namespace quorvel
