// A scroll bar's thumb shows the part of the content in view, and each part of the bar moves it: the
// arrows a line, the track a page, the thumb dragged to either end the content's ends.
#include "ui/ScrollBar.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A vertical bar 17 x 217: arrows of 17 at each end, a track of 183 between them.
CScrollBar tallBar()
{
    CScrollBar bar;
    bar.place(RECT { 100, 0, 117, 217 }, true);
    // 1000 of content, 100 of it in view and 20 to a line, so the position runs from 0 to 1000 -
    // 100 = 900.
    bar.setRange(1000, 100, 20);
    return bar;
}

TEST(ScrollBar, TheThumbShowsTheViewAndDraggingItReachesBothEnds)
{
    CScrollBar bar = tallBar();
    EXPECT_EQ(bar.getMaximum(), 900);
    // 183 * 100 / 1000 is 18.3, cut to 18, which leaves the thumb 183 - 18 = 165 of travel.
    RECT thumb = bar.getThumb();
    EXPECT_EQ(thumb.top, 17) << "at the track's start";
    EXPECT_EQ(thumb.bottom - thumb.top, 18) << "a tenth of the track for a tenth of the content in view";

    // The thumb lies from 17 to 35, so this grips it 8 below its top; the drags that follow are
    // measured from this point.
    ASSERT_EQ(bar.press(POINT { 108, 25 }), CScrollBar::PART_THUMB);
    EXPECT_TRUE(bar.isDragging());
    EXPECT_TRUE(bar.dragTo(POINT { 300, 5000 })) << "past the end and beside the bar";
    EXPECT_EQ(bar.getPosition(), 900);
    EXPECT_EQ(bar.getThumb().bottom, 200) << "the thumb ends where the track does";
    // 83 of the 165 of travel gives 83 * 900 / 165, about 453, hence the tolerance of 5.
    bar.dragTo(POINT { 108, 25 + 83 });
    EXPECT_NEAR(bar.getPosition(), 450, 5) << "half the travel, half the range";
    bar.dragTo(POINT { 108, -400 });
    EXPECT_EQ(bar.getPosition(), 0);
    bar.endDrag();
    EXPECT_FALSE(bar.dragTo(POINT { 108, 150 })) << "no drag after the release";

    struct Case {
        const char* why;
        POINT at;
        CScrollBar::PART part;
        int position;
    } presses[] = {
        { "the lower arrow: a line", { 108, 210 }, CScrollBar::PART_LINE_FORWARD, 20 },
        { "the track below the thumb: a page", { 108, 150 }, CScrollBar::PART_PAGE_FORWARD, 120 },
        { "the upper arrow: a line back", { 108, 3 }, CScrollBar::PART_LINE_BACK, 100 },
        { "the track above the thumb: a page back", { 108, 18 }, CScrollBar::PART_PAGE_BACK, 0 },
        { "the upper arrow at the start stays", { 108, 3 }, CScrollBar::PART_LINE_BACK, 0 },
        { "beside the bar", { 99, 100 }, CScrollBar::PART_NONE, 0 },
    };
    // The presses run in order on one bar, each from the position the one before it left: 0, 20,
    // 120, 100, then 0.
    for (const Case& c : presses) {
        EXPECT_EQ(bar.press(c.at), c.part) << c.why;
        EXPECT_EQ(bar.getPosition(), c.position) << c.why;
    }
}

TEST(ScrollBar, PositionsStayInRangeAndShortBarsHaveNoThumb)
{
    CScrollBar bar = tallBar();
    EXPECT_TRUE(bar.scrollTo(5000));
    EXPECT_EQ(bar.getPosition(), 900);
    // The bar is at 900 already, so nothing moves and the answer is false; 900 + 2147483647 would
    // not fit an int.
    EXPECT_FALSE(bar.scrollBy(2147483647)) << "no overflow past the end";
    bar.setRange(1000, 950, 20);
    EXPECT_EQ(bar.getPosition(), 50) << "a larger view pulls the position back in range";
    // 100 - 400 is below zero, yet the position must stop at 0.
    bar.setRange(100, 400, 20);
    EXPECT_EQ(bar.getPosition(), 0);
    EXPECT_EQ(bar.getThumb().bottom, 0) << "everything in view: no thumb";

    CScrollBar shortBar;
    // Two arrows of 17 need 34 and the bar has 20, so they get 10 each and no track is left; y =
    // 15 below falls in the lower one.
    shortBar.place(RECT { 0, 0, 17, 20 }, true);
    shortBar.setRange(1000, 10, 20);
    EXPECT_EQ(shortBar.getArrow(false).bottom, 10) << "each arrow takes half a bar too short for both";
    EXPECT_EQ(shortBar.getThumb().bottom, 0);
    EXPECT_EQ(shortBar.press(POINT { 5, 15 }), CScrollBar::PART_LINE_FORWARD);
    EXPECT_EQ(shortBar.getPosition(), 20);

    // Never placed, so it has a range but no rectangle and takes no press, not even at 0,0.
    CScrollBar none;
    none.setRange(1000, 10, 20);
    EXPECT_FALSE(none.exists());
    EXPECT_EQ(none.press(POINT { 0, 0 }), CScrollBar::PART_NONE);
}

} // namespace
} // namespace quorvel
