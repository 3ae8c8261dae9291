/*
 * Paints a dialog on the CPU into a pixel buffer and hands it to the renderer as one layer, kept
 * in the stage's overlays under OVERLAY_ID. Each show paints the whole picture afresh, cuts off
 * what lies left of or above the game, replaces the stage's entry and then places the candidate
 * list by the composition rectangle that paint returned. The layout's rectangles are relative to
 * the client, so frameInsets, paint and show must agree on the shift by border and caption, which
 * they take from captionHeight. The remaining methods answer the dialog as its host: the game's
 * size, conversions between window and game, and text measures from the same painter that draws.
 */
#include "ui/DialogOverlay.h"

#include "render/IGraphicsRenderer.h"
#include "render/ILayer.h"
#include "stage/Stage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel {

namespace {

const uint32_t FACE_COLOUR = 0xFFF0F0F0; // button face
const uint32_t FRAME_COLOUR = 0xFF707070;
const uint32_t CAPTION_COLOUR = 0xFF2B579A;
const uint32_t CAPTION_TEXT = 0xFFFFFFFF;
const uint32_t BOX_COLOUR = 0xFFFFFFFF;
const uint32_t TEXT_COLOUR = 0xFF000000;
const uint32_t FOCUS_COLOUR = 0xFF0078D7;
const uint32_t BUTTON_COLOUR = 0xFFE1E1E1;
const uint32_t TRACK_COLOUR = 0xFFE8E8E8;
const uint32_t THUMB_COLOUR = 0xFFC2C2C2;
const uint32_t THUMB_DRAGGED_COLOUR = 0xFF8A8A8A;
const uint32_t ARROW_COLOUR = 0xFF606060;
// The room between the caption's edges and its text.
const int CAPTION_PAD = 6;

// Takes a rectangle from client to picture coordinates, leaving the layout's own copy as it was.
RECT offset(RECT r, int dx, int dy)
{
    return RECT { r.left + dx, r.top + dy, r.right + dx, r.bottom + dy };
}

} // namespace

// candidates keeps a reference to painter, so painter has to stay declared before it: members are
// built in order of declaration. The suffix gives the list a stage entry of its own, apart from
// the dialog's.
CDialogOverlay::CDialogOverlay(CStage& stage_, std::shared_ptr<CSystemFontCatalog> fonts)
    : stage(stage_)
    , painter(std::move(fonts))
    , candidates(stage_, painter, std::string(OVERLAY_ID) + " candidates")
{
}

CDialogOverlay::~CDialogOverlay() = default;

SIZE CDialogOverlay::getArea()
{
    return SIZE { stage.getWidth(), stage.getHeight() };
}

POINT CDialogOverlay::fromWindow(POINT client)
{
    // A scale of zero or less would break the division below, so it counts as 1.
    const float s = stage.scale > 0 ? stage.scale : 1.0f;
    // Floor, not truncation, keeps points just outside the game outside: at scale 2 and offset 10,
    // client x 9 gives -0.5 and so -1, where truncation would give column 0.
    return POINT { static_cast<int>(std::floor((static_cast<float>(client.x) - stage.offsetX) / s)),
                   static_cast<int>(std::floor((static_cast<float>(client.y) - stage.offsetY) / s)) };
}

RECT CDialogOverlay::toWindow(const RECT& area)
{
    const float s = stage.scale;
    // Edges are rounded one by one, not as position plus size, so rectangles that touch in the
    // game still touch in the window: at scale 1.5 and offset 0, an edge at 3 becomes 5 for both
    // neighbours.
    auto x = [&](int v) { return static_cast<int>(std::lround(static_cast<float>(v) * s + stage.offsetX)); };
    auto y = [&](int v) { return static_cast<int>(std::lround(static_cast<float>(v) * s + stage.offsetY)); };
    return RECT { x(area.left), y(area.top), x(area.right), y(area.bottom) };
}

int CDialogOverlay::measure(const std::string& utf8Line, int fontHeight)
{
    return painter.textWidth(CControlPainter::decodeUtf8(utf8Line), fontHeight);
}

int CDialogOverlay::lineHeight(int fontHeight)
{
    return painter.lineHeight(fontHeight);
}

RECT CDialogOverlay::frameInsets(int fontHeight)
{
    // With a 16-pixel font the caption takes 24 pixels, so the client starts 25 below the
    // picture's top and 1 from its left.
    return RECT { BORDER, BORDER + captionHeight(fontHeight), BORDER, BORDER };
}

int CDialogOverlay::captionHeight(int fontHeight)
{
    // The 8 extra pixels are split evenly around the text: paint starts the title 4 below the
    // border.
    return fontHeight + 8;
}

void CDialogOverlay::paintScrollBar(const CControlPainter::CCanvas& canvas, const CScrollBar& bar, int dx, int dy)
{
    using P = CControlPainter;
    if (!bar.exists())
        return;
    P::fillRect(canvas, offset(bar.getRect(), dx, dy), TRACK_COLOUR);
    for (bool forward : { false, true }) {
        const RECT arrow = offset(bar.getArrow(forward), dx, dy);
        P::fillRect(canvas, arrow, BUTTON_COLOUR);
        P::frameRect(canvas, arrow, FRAME_COLOUR, 1);
        // A triangle pointing along the bar, a row (or column) at a time.
        const int size = std::max(1, static_cast<int>(std::min(arrow.right - arrow.left, arrow.bottom - arrow.top)) / 4);
        const int cx = (arrow.left + arrow.right) / 2;
        const int cy = (arrow.top + arrow.bottom) / 2;
        for (int i = 0; i < size; ++i) {
            // step is how far the row reaches to each side of the centre. For size 3 the back
            // arrow's rows are 1, 3 and 5 pixels wide, its tip first; the forward arrow runs the
            // same widths in reverse, its tip last.
            const int step = forward ? size - 1 - i : i;
            if (bar.isVertical())
                P::fillRect(canvas, RECT { cx - step, cy - size / 2 + i, cx + step + 1, cy - size / 2 + i + 1 },
                            ARROW_COLOUR);
            else
                P::fillRect(canvas, RECT { cx - size / 2 + i, cy - step, cx - size / 2 + i + 1, cy + step + 1 },
                            ARROW_COLOUR);
        }
    }
    // The thumb is painted last, over the track. When the track is too short for one, getThumb is
    // empty and stays without area after the shift.
    P::fillRect(canvas, offset(bar.getThumb(), dx, dy), bar.isDragging() ? THUMB_DRAGGED_COLOUR : THUMB_COLOUR);
}

std::u32string CDialogOverlay::captionText(const CDialog& dialog)
{
    const CDialogLayout& layout = dialog.getLayout();
    // The caption spans the client; of a dialog wider than the game, its part in the game.
    const int shown = std::min(layout.width, stage.getWidth() - layout.left - BORDER);
    // The padding is taken off both sides: a 300-pixel client lying well inside the game leaves
    // 288 pixels for the title.
    return painter.fitWithEllipsis(CControlPainter::decodeUtf8(dialog.getTitle()), shown - 2 * CAPTION_PAD,
                                   layout.fontHeight);
}

// Paints from back to front, so the order of the steps matters: the face fills the whole picture
// first and would cover anything drawn before it. The returned rectangle is in picture coordinates
// and stays empty outside input mode.
RECT CDialogOverlay::paint(const CDialog& dialog, uint32_t* pixels, int width, int height, int pitch)
{
    using P = CControlPainter;
    const P::CCanvas canvas { pixels, width, height, pitch };
    const CDialogLayout& layout = dialog.getLayout();
    const int caption = captionHeight(layout.fontHeight);
    const int dx = BORDER;
    const int dy = BORDER + caption;
    const int f = layout.fontHeight;
    // The layout's line height, not the font height, spaces the message's lines and centres the
    // entry and the button labels.
    const int pitchY = layout.lineHeight;
    P::fillRect(canvas, RECT { 0, 0, width, height }, FACE_COLOUR);
    P::frameRect(canvas, RECT { 0, 0, width, height }, FRAME_COLOUR, BORDER);
    const RECT captionRect { BORDER, BORDER, width - BORDER, BORDER + caption };
    P::fillRect(canvas, captionRect, CAPTION_COLOUR);
    painter.drawText(canvas, captionText(dialog), BORDER + CAPTION_PAD, BORDER + 4, captionRect, f, CAPTION_TEXT);

    const RECT box = offset(layout.textBox, dx, dy);
    // Outside input mode the box has the dialog's own face colour, so the message does not look
    // like something to type into.
    P::fillRect(canvas, box, dialog.isInputMode() ? BOX_COLOUR : FACE_COLOUR);
    const bool boxFocused = dialog.getFocus() == CDialog::CONTROL_TEXT;
    P::frameRect(canvas, box, boxFocused ? FOCUS_COLOUR : FRAME_COLOUR, CDialogLayout::TEXT_FRAME);
    const RECT view = offset(layout.textView, dx, dy);
    const int gapX = CDialogLayout::TEXT_GAP_X;
    const int gapY = CDialogLayout::TEXT_GAP_Y;
    RECT composed {};
    if (dialog.isInputMode()) {
        // The text is centred vertically by line height: a view 24 pixels high with 18-pixel lines
        // leaves 3 above.
        const P::CEntry entry { view, view.left + gapX, view.right - gapX,
                                view.top + (view.bottom - view.top - pitchY) / 2, view.top + 1, view.bottom - 1, f };
        composed = painter.drawEntry(canvas, entry, P::decodeUtf8(dialog.getText()),
                                     P::decodeUtf8(dialog.getComposition().getText()), TEXT_COLOUR, boxFocused);
    } else {
        // The lines in view, moved by the scroll bars' positions.
        const int scrollX = dialog.getScrollBar(false).getPosition();
        const int scrollY = dialog.getScrollBar(true).getPosition();
        const auto& lines = dialog.getLines();
        for (size_t i = static_cast<size_t>(std::max(0, scrollY - gapY) / std::max(1, pitchY)); i < lines.size(); ++i) {
            // Computed in 64 bits because index times line height can outgrow an int in a long
            // message; it is narrowed only after the check against the view's bottom.
            const long long top = view.top + gapY - scrollY + static_cast<long long>(i) * pitchY;
            if (top >= view.bottom)
                break;
            painter.drawText(canvas, P::decodeUtf8(lines[i]), view.left + gapX - scrollX, static_cast<int>(top), view,
                             f, TEXT_COLOUR);
        }
        paintScrollBar(canvas, dialog.getScrollBar(true), dx, dy);
        paintScrollBar(canvas, dialog.getScrollBar(false), dx, dy);
    }

    auto button = [&](const RECT& rect, const char* label, int control) {
        const RECT r = offset(rect, dx, dy);
        P::fillRect(canvas, r, BUTTON_COLOUR);
        const bool focused = dialog.getFocus() == control;
        P::frameRect(canvas, r, focused ? FOCUS_COLOUR : FRAME_COLOUR, focused ? 2 : 1);
        const std::u32string text = P::decodeUtf8(label);
        // Centred by measured width. A label wider than its button gets a negative margin and so
        // overhangs both sides equally.
        painter.drawText(canvas, text, r.left + (r.right - r.left - painter.textWidth(text, f)) / 2,
                         r.top + (r.bottom - r.top - pitchY) / 2, r, f, TEXT_COLOUR);
    };
    button(layout.ok, CDialog::OK_LABEL, CDialog::CONTROL_OK);
    if (dialog.hasCancel())
        button(layout.cancel, CDialog::CANCEL_LABEL, CDialog::CONTROL_CANCEL);
    return composed;
}

// Has to be called again after each change of the dialog, since the layer is a finished picture.
// If there is no renderer or no layer can be made, it returns early and the stage keeps the entry
// it had.
void CDialogOverlay::show(const CDialog& dialog)
{
    std::shared_ptr<IGraphicsRenderer> renderer = stage.getRenderer();
    if (!renderer)
        return;
    const CDialogLayout& layout = dialog.getLayout();
    const int caption = captionHeight(layout.fontHeight);
    const int width = layout.width + 2 * BORDER;
    // A client of 300 by 120 with a 16-pixel font gives a picture of 302 by 146: the caption adds
    // 24 and the borders 2.
    const int height = layout.height + caption + 2 * BORDER;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    const RECT composed = paint(dialog, pixels.data(), width, height, width);
    // The client is centred in the game, where the mouse finds it; the caption sits above it.
    const int left = layout.left - BORDER;
    const int top = layout.top - caption - BORDER;
    // A picture placed above or left of the game is drawn a pixel in (its corners are truncated toward
    // zero): the part outside is cut off here, so the rest lies exactly where the mouse finds it.
    const int cutX = std::clamp(-left, 0, width - 1);
    // The upper limit leaves at least one row and one column, so the picture never becomes empty.
    // With top at -30 and a height of 146, rows 30 to 145 remain and the layer goes to 0.
    const int cutY = std::clamp(-top, 0, height - 1);
    if (cutX > 0 || cutY > 0) {
        std::vector<uint32_t> shown;
        shown.reserve(static_cast<size_t>(width - cutX) * static_cast<size_t>(height - cutY));
        for (int y = cutY; y < height; ++y) {
            // A cut on the left changes the row length, so the rows are copied one at a time into
            // a tightly packed buffer.
            const auto row = pixels.begin() + static_cast<ptrdiff_t>(y) * width;
            shown.insert(shown.end(), row + cutX, row + width);
        }
        pixels = std::move(shown);
    }
    std::shared_ptr<ILayer> layer = CControlPainter::makeLayer(*renderer, pixels, width - cutX, height - cutY);
    if (!layer)
        return;
    layer->setLeft(static_cast<float>(left + cutX));
    layer->setTop(static_cast<float>(top + cutY));
    // Assigning to the entry replaces the picture of the previous show.
    stage.overlays[OVERLAY_ID] = layer;
    stage.requestRedraw();
    // The candidates go under the composition, below the text box.
    const RECT box = offset(layout.textBox, BORDER, BORDER + caption);
    // composed and box are in coordinates of the uncut picture, so left and top are added without
    // cutX and cutY. Sideways the list follows the composition, but vertically it keeps clear of
    // the whole text box. The scale is 1 because the dialog is painted at one pixel to a game
    // pixel. With no candidates this call hides the list.
    candidates.show(dialog.getComposition(),
                    RECT { left + composed.left, top + box.top, left + composed.right, top + box.bottom },
                    layout.fontHeight, 1.0f);
}

void CDialogOverlay::hide()
{
    // The list has its own stage entry, so erasing the dialog's alone would leave it on screen.
    candidates.hide();
    stage.overlays.erase(OVERLAY_ID);
    stage.requestRedraw();
}

} // namespace quorvel
