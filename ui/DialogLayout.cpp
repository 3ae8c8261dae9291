#include "ui/DialogLayout.h"

#include <algorithm>

namespace quorvel {

namespace {

// A script's font size, width and the scale may be anything: kept within what a screen can show, so
// that every product below stays far inside an int.
double clampScale(double scale)
{
    return std::clamp(scale, 0.25, 8.0);
}

} // namespace

int CDialogLayout::scaledFontHeight(int fontHeight, double scale)
{
    return static_cast<int>(std::clamp(fontHeight, 1, 4096) * clampScale(scale));
}

bool CDialogLayout::compute(const CInput& in, CDialogLayout& out)
{
    if (in.areaWidth <= 0 || in.areaHeight <= 0)
        return false;
    const double s = clampScale(in.scale);
    const int minWidth = std::clamp(in.minWidth, 0, 1 << 16);
    out = CDialogLayout();
    out.fontHeight = scaledFontHeight(in.fontHeight, in.scale);
    out.lineHeight = std::max(out.fontHeight, std::clamp(in.lineHeight, 0, 1 << 14));
    out.margin = static_cast<int>(s * MARGIN);
    const int label = std::clamp(in.labelWidth, 0, 1 << 16);
    // Buttons grow to hold their labels.
    out.buttonWidth = std::max(static_cast<int>(s * BUTTON_WIDTH), label + 2 * static_cast<int>(s * BUTTON_PAD_X));
    out.buttonHeight = std::max(static_cast<int>(s * BUTTON_HEIGHT),
                                out.lineHeight + 2 * static_cast<int>(s * BUTTON_PAD_Y));
    const int m = out.margin;
    const int bw = out.buttonWidth;
    const int bh = out.buttonHeight;
    const int buttons = in.withCancel ? 2 : 1;
    const int lines = std::clamp(in.lineCount, 1, 1 << 20);
    int longest = 0;
    if (!in.inputMode)
        for (int lineWidth : in.lineWidths)
            longest = std::max(longest, std::clamp(lineWidth, 0, 1 << 24));
    // The text with the gaps between it and the box's frame; the box is that plus its frame.
    out.contentWidth = longest + 2 * TEXT_GAP_X;
    out.contentHeight = static_cast<int>(std::min<long long>(static_cast<long long>(lines) * out.lineHeight
                                                                 + 2 * TEXT_GAP_Y,
                                                             1 << 30));
    // The box is as wide as the longest line, so the message is read whole, and the buttons fit beside
    // each other.
    long long w = std::max(static_cast<long long>(minWidth * s), static_cast<long long>(buttons) * (bw + m) + m);
    if (!in.inputMode)
        w = std::max(w, 2LL * m + out.contentWidth + 2 * TEXT_FRAME);
    const long long naturalHeight = static_cast<long long>(bh) + 3LL * m + out.contentHeight + 2 * TEXT_FRAME;
    const long long naturalWidth = w;
    const long long bar = static_cast<long long>(SCROLL_BAR_SIZE * s);

    // Fits the natural size into an area, choosing the scroll bars of a message that does not fit.
    long long h = naturalHeight;
    auto fit = [&](long long cw, long long ch) {
        w = naturalWidth;
        h = naturalHeight;
        out.verticalScrollBar = out.horizontalScrollBar = false;
        auto both = [&] {
            w = cw;
            h = ch;
            out.verticalScrollBar = out.horizontalScrollBar = !in.inputMode;
        };
        if (w <= cw && h > ch) {
            w += in.inputMode ? 0 : bar;
            h = ch;
            out.verticalScrollBar = !in.inputMode;
            if (w > cw)
                both();
        } else if (w > cw && h > ch) {
            both();
        } else if (w > cw) {
            h += in.inputMode ? 0 : bar;
            if (h > ch) {
                both();
            } else {
                w = cw;
                out.horizontalScrollBar = !in.inputMode;
            }
        }
    };
    const long long cw = in.areaWidth;
    const long long ch = in.areaHeight;
    const long long frameWidth = std::max(0, in.frame.left) + std::max(0, in.frame.right);
    const long long frameHeight = std::max(0, in.frame.top) + std::max(0, in.frame.bottom);
    fit(cw, ch);
    // With its caption and border the dialog does not fit: once more with the frame taken off the area
    // (an area smaller than the frame leaves the client nothing, and the least below holds).
    if (w + frameWidth > cw || h + frameHeight > ch)
        fit(std::max(0LL, cw - frameWidth), std::max(0LL, ch - frameHeight));

    // The least the text box shows is one line of the message (the field's line); in a smaller area the
    // margins give way first, and what still does not fit goes past the area.
    const long long lineRoom = std::min<long long>(out.contentHeight, out.lineHeight + 2 * TEXT_GAP_Y);
    const long long leastBoxHeight = 2 * TEXT_FRAME + lineRoom;
    const long long leastBoxWidth = 2 * TEXT_FRAME
        + (in.inputMode ? 2 * TEXT_GAP_X + 1 : std::min<long long>(out.contentWidth, 2LL * out.lineHeight));
    // Margins around the box and the buttons, and between the buttons.
    const long long buttonsWidth = static_cast<long long>(buttons) * bw;
    const long long marginX = std::clamp(std::min((w - leastBoxWidth) / 2, (w - buttonsWidth) / (buttons + 1)), 0LL,
                                         static_cast<long long>(m));
    const long long marginY = std::clamp((h - bh - leastBoxHeight) / 3, 0LL, static_cast<long long>(m));
    w = std::min(std::max({ w, 2 * marginX + leastBoxWidth, buttonsWidth + (buttons + 1) * marginX }), 1LL << 30);
    h = std::min(std::max(h, 3 * marginY + leastBoxHeight + bh), 1LL << 30);
    // A dialog wider than the area has its left side in it (placed below): the box ends at the area's
    // right edge, so the whole of it shows, and only the buttons run past.
    const long long boxWidth = std::min(w, std::max(cw - frameWidth, 2 * marginX + leastBoxWidth)) - 2 * marginX;
    // A bar goes beside the text it scrolls, never over it: one the box has no room for is left out,
    // and the keys and the wheel still scroll.
    const long long thickness = bar;
    const long long innerWidth = boxWidth - 2 * TEXT_FRAME;
    const long long innerHeight = h - bh - 3 * marginY - 2 * TEXT_FRAME;
    // Beside a bar the box still shows its least: a bar that would leave less of the text is left out.
    if (innerHeight - thickness < lineRoom)
        out.horizontalScrollBar = false;
    if (innerWidth - thickness < leastBoxWidth - 2 * TEXT_FRAME)
        out.verticalScrollBar = false;
    // A dialog grown past the area to hold its parts may hold its message after all.
    for (int pass = 0; pass < 2; ++pass) {
        if (out.verticalScrollBar
            && out.contentHeight <= innerHeight - (out.horizontalScrollBar ? thickness : 0))
            out.verticalScrollBar = false;
        if (out.horizontalScrollBar && out.contentWidth <= innerWidth - (out.verticalScrollBar ? thickness : 0))
            out.horizontalScrollBar = false;
    }
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    const int mx = static_cast<int>(marginX);
    const int my = static_cast<int>(marginY);
    const int buttonTop = out.height - bh - my;
    const RECT box { mx, my, mx + static_cast<int>(boxWidth), buttonTop - my };
    out.textBox = box;

    // Centred, moved in only as far as the frame needs to stay in the area; a dialog larger than the
    // area keeps its caption and its left side in it, unless the caption leaves the box no room: then
    // the caption goes up past the area's top, so the whole box shows, or in an area lower than the
    // box its top.
    out.left = static_cast<int>(std::clamp((cw - w) / 2, static_cast<long long>(std::max(0, in.frame.left)),
                                           std::max<long long>(std::max(0, in.frame.left),
                                                               cw - w - std::max(0, in.frame.right))));
    long long top = std::clamp((ch - h) / 2, static_cast<long long>(std::max(0, in.frame.top)),
                               std::max<long long>(std::max(0, in.frame.top), ch - h - std::max(0, in.frame.bottom)));
    if (top + box.bottom > ch)
        top = std::max(ch - box.bottom, static_cast<long long>(-box.top));
    out.top = static_cast<int>(top);
    const int barSize = static_cast<int>(thickness);
    const int viewRight = box.right - TEXT_FRAME - (out.verticalScrollBar ? barSize : 0);
    const int viewBottom = box.bottom - TEXT_FRAME - (out.horizontalScrollBar ? barSize : 0);
    out.textView = RECT { box.left + TEXT_FRAME, box.top + TEXT_FRAME, viewRight, viewBottom };
    if (out.verticalScrollBar)
        out.verticalBar = RECT { viewRight, box.top + TEXT_FRAME, box.right - TEXT_FRAME, viewBottom };
    if (out.horizontalScrollBar)
        out.horizontalBar = RECT { box.left + TEXT_FRAME, viewBottom, viewRight, box.bottom - TEXT_FRAME };

    if (in.withCancel) {
        const int okLeft = (out.width / 2 - bw) / 2;
        const int cancelLeft = out.width / 2 + (out.width / 2 - bw) / 2;
        out.ok = RECT { okLeft, buttonTop, okLeft + bw, buttonTop + bh };
        out.cancel = RECT { cancelLeft, buttonTop, cancelLeft + bw, buttonTop + bh };
    } else {
        const int okLeft = (out.width - bw) / 2;
        out.ok = RECT { okLeft, buttonTop, okLeft + bw, buttonTop + bh };
    }
    return true;
}

} // namespace quorvel
