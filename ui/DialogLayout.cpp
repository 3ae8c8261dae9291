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
    out.margin = static_cast<int>(s * MARGIN);
    out.buttonWidth = static_cast<int>(s * BUTTON_WIDTH);
    out.buttonHeight = static_cast<int>(s * BUTTON_HEIGHT);
    const int m = out.margin;
    const int bw = out.buttonWidth;
    const int bh = out.buttonHeight;
    const int lines = std::clamp(in.lineCount, 1, 1 << 20);
    int longest = 0;
    if (!in.inputMode)
        for (int lineWidth : in.lineWidths)
            longest = std::max(longest, std::clamp(lineWidth, 0, 1 << 24));
    // The text with the gaps between it and the box's frame; the box is that plus its frame.
    out.contentWidth = longest + 2 * TEXT_GAP_X;
    out.contentHeight = static_cast<int>(std::min<long long>(static_cast<long long>(lines) * out.fontHeight
                                                                 + 2 * TEXT_GAP_Y,
                                                             1 << 30));
    // The box is as wide as the longest line, so the message is read whole.
    long long w = static_cast<long long>(minWidth * s);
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
    // With its caption and border the dialog does not fit: once more with the frame taken off the area.
    if (w + frameWidth > cw || h + frameHeight > ch) {
        if (cw - frameWidth <= 0 || ch - frameHeight <= 0)
            return false;
        fit(cw - frameWidth, ch - frameHeight);
    }
    // A tiny area or a negative minimum width still gives a client of at least one pixel.
    w = std::max(1LL, w);
    h = std::max(1LL, h);
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    // Centred, moved in only as far as the frame needs to stay in the area.
    out.left = static_cast<int>(std::clamp((cw - w) / 2, static_cast<long long>(std::max(0, in.frame.left)),
                                           std::max<long long>(std::max(0, in.frame.left),
                                                               cw - w - std::max(0, in.frame.right))));
    out.top = static_cast<int>(std::clamp((ch - h) / 2, static_cast<long long>(std::max(0, in.frame.top)),
                                          std::max<long long>(std::max(0, in.frame.top),
                                                              ch - h - std::max(0, in.frame.bottom))));

    const RECT box { m, m, out.width - m, out.height - 2 * m - bh };
    out.textBox = box;
    const int thickness = static_cast<int>(bar);
    const int viewRight = box.right - TEXT_FRAME - (out.verticalScrollBar ? thickness : 0);
    const int viewBottom = box.bottom - TEXT_FRAME - (out.horizontalScrollBar ? thickness : 0);
    out.textView = RECT { box.left + TEXT_FRAME, box.top + TEXT_FRAME, viewRight, viewBottom };
    if (out.verticalScrollBar)
        out.verticalBar = RECT { viewRight, box.top + TEXT_FRAME, box.right - TEXT_FRAME, viewBottom };
    if (out.horizontalScrollBar)
        out.horizontalBar = RECT { box.left + TEXT_FRAME, viewBottom, viewRight, box.bottom - TEXT_FRAME };

    const int buttonTop = out.height - bh - m;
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
