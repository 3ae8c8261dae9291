// One scroll bar of a scrolled view, as the engine's own controls draw it: an arrow button at each
// end, a track between them and a thumb whose place and length show which part of the content is in
// view. It keeps the scroll position, in pixels of the content, and says what a press on each part
// does; whoever owns it moves the view.
#pragma once

#include "platform/Messages.h"

namespace quorvel {

class CScrollBar {
public:
    enum PART { PART_NONE, PART_LINE_BACK, PART_PAGE_BACK, PART_THUMB, PART_PAGE_FORWARD, PART_LINE_FORWARD };

    // The bar's rectangle in its owner's pixels; an empty one is no bar.
    void place(const RECT& rect, bool vertical);
    // Extents along the bar: the whole content, the part in view, one line. The position stays
    // within the new range.
    void setRange(int content, int view, int line);

    bool exists() const { return rect.right > rect.left && rect.bottom > rect.top; }
    const RECT& getRect() const { return rect; }
    bool isVertical() const { return vertical; }
    int getPosition() const { return position; }
    // The largest position: the content's end is then at the view's end.
    int getMaximum() const;
    int getPage() const { return view; }
    int getLine() const { return line; }

    // Both clamp to [0, getMaximum()]; true when the position changed.
    bool scrollTo(int value);
    bool scrollBy(int delta);

    PART hitTest(POINT point) const;
    // Empty when the track is too short for a thumb.
    RECT getThumb() const;
    RECT getArrow(bool forward) const;

    // A press at point: the arrows scroll a line, the track a page towards the point, the thumb
    // starts a drag. Returns the part pressed.
    PART press(POINT point);
    // While dragging, the thumb follows the pointer along the bar, keeping the spot it was taken at.
    bool dragTo(POINT point);
    void endDrag() { dragging = false; }
    bool isDragging() const { return dragging; }

private:
    struct CTrack {
        int start;
        int length;
        int thumbStart;
        int thumbLength;
    };
    CTrack track() const;
    int along(POINT point) const { return vertical ? point.y : point.x; }
    int arrowLength() const;

    RECT rect {};
    bool vertical = true;
    int content = 0;
    int view = 0;
    int line = 1;
    int position = 0;
    bool dragging = false;
    // Where along the thumb the drag took it.
    int grab = 0;
};

} // namespace quorvel
