/*
 * Converts a scroll position into the thumb's place, and presses and drags back into positions.
 * place and setRange supply the geometry and the extents; track derives arrows and thumb from them
 * on demand, and drawing, hit testing and dragging all use its result, so they agree. Each change
 * of position is clamped to the current range. A drag starts with a press on the thumb and lasts
 * until endDrag, or until place gives the bar an empty rectangle.
 */
#include "ui/ScrollBar.h"

#include <algorithm>

namespace quorvel {

namespace {

// The right and bottom edges are outside, so of two parts that touch, only one claims a point.
bool inside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

void CScrollBar::place(const RECT& rect_, bool vertical_)
{
    rect = rect_;
    vertical = vertical_;
    // A bar that vanishes in mid-drag drops the drag, so it does not resume when the bar comes
    // back.
    dragging = dragging && exists();
}

void CScrollBar::setRange(int content_, int view_, int line_)
{
    content = std::max(0, content_);
    view = std::max(0, view_);
    line = std::max(1, line_);
    // Shrinking content pulls the position back: at 300 with a view of 200, a content of 350
    // leaves 150.
    position = std::clamp(position, 0, getMaximum());
}

int CScrollBar::getMaximum() const
{
    return std::max(0, content - view);
}

bool CScrollBar::scrollTo(int value)
{
    const int clamped = std::clamp(value, 0, getMaximum());
    if (clamped == position)
        return false;
    position = clamped;
    return true;
}

bool CScrollBar::scrollBy(int delta)
{
    // In 64 bits: a page or line times many wheel notches stays a plain number.
    const long long target = static_cast<long long>(position) + delta;
    return scrollTo(static_cast<int>(std::clamp<long long>(target, 0, getMaximum())));
}

int CScrollBar::arrowLength() const
{
    const int length = vertical ? rect.bottom - rect.top : rect.right - rect.left;
    const int thickness = vertical ? rect.right - rect.left : rect.bottom - rect.top;
    // Square arrows while the bar is long enough for them, else each takes half the bar.
    return std::max(0, std::min(thickness, length / 2));
}

CScrollBar::CTrack CScrollBar::track() const
{
    const int arrow = arrowLength();
    const int barStart = vertical ? rect.top : rect.left;
    const int barLength = vertical ? rect.bottom - rect.top : rect.right - rect.left;
    const int thickness = vertical ? rect.right - rect.left : rect.bottom - rect.top;
    // A thumb length of 0 means no thumb. A bar 100 long and 16 thick has arrows of 16 and a track
    // of 68.
    CTrack t { barStart + arrow, std::max(0, barLength - 2 * arrow), 0, 0 };
    const int minimum = std::max(6, thickness / 2);
    // These cases would divide by zero below or give std::clamp a minimum above its maximum; with
    // nothing to scroll there is no thumb either.
    if (content <= 0 || t.length < minimum || getMaximum() == 0)
        return t;
    const long long proportional = static_cast<long long>(t.length) * view / content;
    // For that track of 68, a view of 200 in a content of 1000 gives a thumb of 13, above the
    // minimum of 8. The travel is then 55, and position 400 of 800 puts the thumb 27 into the
    // track.
    t.thumbLength = static_cast<int>(std::clamp<long long>(proportional, minimum, t.length));
    const long long travel = t.length - t.thumbLength;
    t.thumbStart = t.start + static_cast<int>(travel * position / getMaximum());
    return t;
}

RECT CScrollBar::getThumb() const
{
    const CTrack t = track();
    if (t.thumbLength == 0)
        return RECT {};
    return vertical ? RECT { rect.left, t.thumbStart, rect.right, t.thumbStart + t.thumbLength }
                    : RECT { t.thumbStart, rect.top, t.thumbStart + t.thumbLength, rect.bottom };
}

RECT CScrollBar::getArrow(bool forward) const
{
    const int arrow = arrowLength();
    if (vertical)
        return forward ? RECT { rect.left, rect.bottom - arrow, rect.right, rect.bottom }
                       : RECT { rect.left, rect.top, rect.right, rect.top + arrow };
    return forward ? RECT { rect.right - arrow, rect.top, rect.right, rect.bottom }
                   : RECT { rect.left, rect.top, rect.left + arrow, rect.bottom };
}

CScrollBar::PART CScrollBar::hitTest(POINT point) const
{
    if (!exists() || !inside(rect, point))
        return PART_NONE;
    if (inside(getArrow(false), point))
        return PART_LINE_BACK;
    if (inside(getArrow(true), point))
        return PART_LINE_FORWARD;
    const RECT thumb = getThumb();
    if (inside(thumb, point))
        return PART_THUMB;
    // Without a thumb there is no side to page towards, so the bare track does not respond.
    if (thumb.right <= thumb.left)
        return PART_NONE;
    // The thumb itself is ruled out by now, so a point not before it lies after it.
    return along(point) < (vertical ? thumb.top : thumb.left) ? PART_PAGE_BACK : PART_PAGE_FORWARD;
}

CScrollBar::PART CScrollBar::press(POINT point)
{
    const PART part = hitTest(point);
    switch (part) {
    case PART_LINE_BACK:
        scrollBy(-line);
        break;
    case PART_LINE_FORWARD:
        scrollBy(line);
        break;
    case PART_PAGE_BACK:
        scrollBy(-view);
        break;
    case PART_PAGE_FORWARD:
        scrollBy(view);
        break;
    case PART_THUMB:
        dragging = true;
        // The distance from the thumb's start to the pointer; dragTo subtracts it, so the thumb
        // does not jump when taken.
        grab = along(point) - track().thumbStart;
        break;
    case PART_NONE:
        break;
    }
    return part;
}

bool CScrollBar::dragTo(POINT point)
{
    if (!dragging)
        return false;
    const CTrack t = track();
    const int travel = t.length - t.thumbLength;
    // A thumb that fills the track cannot move, and the division below would be by zero.
    if (travel <= 0)
        return false;
    // With the thumb of 13 at 43 taken at 50, grab is 7; moving the pointer to 60 gives 60 - 7 -
    // 16 = 37 of 55, hence position 538 of 800.
    const long long offset = std::clamp<long long>(along(point) - grab - t.start, 0, travel);
    // Rounded to the nearest position, so the thumb's ends reach the content's ends.
    return scrollTo(static_cast<int>((offset * getMaximum() * 2 + travel) / (2LL * travel)));
}

} // namespace quorvel
