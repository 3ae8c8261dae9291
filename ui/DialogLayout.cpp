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
    // The box is as wide as the longest line with its gaps and frame, so the message is read whole,
    // and as tall as the lines with theirs, so no descender is cut.
    const int inset = 2 * (TEXT_FRAME + TEXT_GAP_X);
    long long w = static_cast<long long>(minWidth * s);
    if (!in.inputMode)
        for (int lineWidth : in.lineWidths)
            w = std::max(w, 2LL * m + std::clamp(lineWidth, 0, 1 << 24) + inset);
    const int lines = std::clamp(in.lineCount, 1, 1 << 20);
    long long h = static_cast<long long>(bh) + 3LL * m + static_cast<long long>(lines) * out.fontHeight
        + 2 * (TEXT_FRAME + TEXT_GAP_Y);

    const long long cw = in.areaWidth;
    const long long ch = in.areaHeight;
    const long long bar = static_cast<long long>(SCROLL_BAR_SIZE * s);
    auto both = [&] {
        w = cw;
        h = ch;
        out.verticalScrollBar = out.horizontalScrollBar = !in.inputMode;
    };
    if (w <= cw && h > ch) {
        w += bar;
        h = ch;
        out.verticalScrollBar = !in.inputMode;
        if (w > cw)
            both();
    } else if (w > cw && h > ch) {
        both();
    } else if (w > cw) {
        h += bar;
        if (h > ch) {
            both();
        } else {
            w = cw;
            out.horizontalScrollBar = !in.inputMode;
        }
    }
    // A tiny area or a negative minimum width still gives a client of at least one pixel.
    w = std::max(1LL, w);
    h = std::max(1LL, h);
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.left = static_cast<int>((cw - w) / 2);
    out.top = static_cast<int>((ch - h) / 2);

    out.textBox = RECT { m, m, out.width - m, out.height - 2 * m - bh };
    out.textView = RECT { m + TEXT_FRAME, m + TEXT_FRAME, out.width - m - TEXT_FRAME,
                          out.height - 2 * m - bh - TEXT_FRAME };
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
