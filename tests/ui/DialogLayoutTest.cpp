// Where the dialog's parts go for its message, font, scale and the area it is shown in.
#include "ui/DialogLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

TEST(DialogLayout, SizesAndScrollBarsFollowTheMessageAndTheArea)
{
    struct Case {
        const char* why;
        int lines;
        int lineWidth;
        double scale;
        int areaWidth, areaHeight;
        int width, height;
        bool vertical, horizontal;
    } cases[] = {
        // bh 32 + 3 m 36 + the box: 3 lines x 20, a gap of 1 and a frame of 1 above and below = 132.
        { "three short lines fit as they are", 3, 100, 1.0, 800, 600, 240, 132, false, false },
        // 500 + the gaps and frame 6 + the margins 24.
        { "a wide line widens the box to hold it", 1, 500, 1.0, 800, 600, 530, 92, false, false },
        { "too tall: a vertical bar and the area's height", 40, 100, 1.0, 800, 600, 240 + 17, 600, true, false },
        { "too tall and then too wide with the bar: both bars", 40, 760, 1.0, 800, 600, 800, 600, true, true },
        { "too wide and too tall: the whole area, both bars", 40, 900, 1.0, 800, 600, 800, 600, true, true },
        { "too wide: a horizontal bar and the area's width", 1, 900, 1.0, 800, 600, 800, 92 + 17, false, true },
        // A bar there would leave 13 px of the 20 px line: the line shows whole, keys and wheel scroll it.
        { "too wide in a low area: no bar that would cut the one line", 1, 900, 1.0, 800, 100, 800, 100, false, false },
        // f 30, m 18, bh 48, bw 144: 48 + 54 + 3 x 30 + 4 = 196; 240 x 1.5 = 360.
        { "scale 1.5 scales every part", 3, 100, 1.5, 1600, 1200, 360, 196, false, false },
        { "lines are measured in the scaled font", 1, 400, 1.5, 1600, 1200, 400 + 6 + 36, 136, false, false },
    };
    for (const Case& c : cases) {
        CDialogLayout::CInput in;
        in.lineCount = c.lines;
        in.lineWidths.assign(static_cast<size_t>(c.lines), c.lineWidth);
        in.scale = c.scale;
        in.areaWidth = c.areaWidth;
        in.areaHeight = c.areaHeight;
        CDialogLayout layout;
        ASSERT_TRUE(CDialogLayout::compute(in, layout)) << c.why;
        EXPECT_EQ(layout.width, c.width) << c.why;
        EXPECT_EQ(layout.height, c.height) << c.why;
        EXPECT_EQ(layout.verticalScrollBar, c.vertical) << c.why;
        EXPECT_EQ(layout.horizontalScrollBar, c.horizontal) << c.why;
        EXPECT_EQ(layout.left, (c.areaWidth - c.width) / 2) << c.why;
        EXPECT_EQ(layout.top, (c.areaHeight - c.height) / 2) << c.why;
        // The box holds the text exactly while it fits with no bar; a bar takes its side of the view, and
        // the view always shows a whole line.
        const RECT& view = layout.textView;
        EXPECT_GE(view.bottom - view.top, layout.lineHeight) << c.why;
        if (!c.vertical && !c.horizontal && c.lineWidth < c.areaWidth) {
            EXPECT_GE(view.right - view.left, layout.contentWidth) << c.why;
            EXPECT_EQ(view.bottom - view.top, layout.contentHeight) << c.why;
        }
        const int bar = static_cast<int>(17 * c.scale);
        EXPECT_EQ(layout.verticalBar.right - layout.verticalBar.left, c.vertical ? bar : 0) << c.why;
        EXPECT_EQ(layout.horizontalBar.bottom - layout.horizontalBar.top, c.horizontal ? bar : 0) << c.why;
        EXPECT_EQ(view.right, c.vertical ? layout.verticalBar.left : layout.textBox.right - 1) << c.why;
        EXPECT_EQ(view.bottom, c.horizontal ? layout.horizontalBar.top : layout.textBox.bottom - 1) << c.why;
    }
}

// A dialog whose caption and border would leave the game is made again with the frame taken off the
// area, so the whole of it shows; the bars are chosen for the smaller size.
TEST(DialogLayout, TheFrameStaysInTheAreaWithASecondFit)
{
    struct Case {
        const char* why;
        int lines;
        int lineWidth;
        int width, height, left, top;
        bool vertical, horizontal;
    } cases[] = {
        { "fits with its frame: centred as before", 3, 100, 240, 132, 280, 234, false, false },
        { "the full height less the frame", 40, 100, 257, 570, 271, 29, true, false },
        { "the full width less the frame", 1, 900, 798, 109, 1, 245, false, true },
        // 26 lines: 32 + 36 + 520 + 4 = 592 fits 600, but not with a caption of 28 and two borders.
        { "tall enough only with the frame: a bar after all", 26, 100, 257, 570, 271, 29, true, false },
    };
    for (const Case& c : cases) {
        CDialogLayout::CInput in;
        in.lineCount = c.lines;
        in.lineWidths.assign(static_cast<size_t>(c.lines), c.lineWidth);
        in.areaWidth = 800;
        in.areaHeight = 600;
        in.frame = RECT { 1, 29, 1, 1 };
        CDialogLayout layout;
        ASSERT_TRUE(CDialogLayout::compute(in, layout)) << c.why;
        EXPECT_EQ(layout.width, c.width) << c.why;
        EXPECT_EQ(layout.height, c.height) << c.why;
        EXPECT_EQ(layout.left, c.left) << c.why;
        EXPECT_EQ(layout.top, c.top) << c.why;
        EXPECT_EQ(layout.verticalScrollBar, c.vertical) << c.why;
        EXPECT_EQ(layout.horizontalScrollBar, c.horizontal) << c.why;
    }
}

// No area is too small for a dialog: its margins give way first, then its caption goes up past the
// area's top and its buttons past the right and bottom, so that the text box (the field, or the
// message's view) shows whole wherever the area can hold it, and its top where even that is too low.
TEST(DialogLayout, InAnyAreaTheTextBoxShowsWholeWhereItFits)
{
    const SIZE areas[] = { { 20, 20 }, { 40, 40 }, { 120, 80 }, { 320, 240 }, { 800, 600 } };
    for (const SIZE area : areas) {
        for (int font : { 12, 20, 32, 48 }) {
            for (bool inputMode : { true, false }) {
                const std::string why = std::to_string(area.cx) + " x " + std::to_string(area.cy) + ", font "
                    + std::to_string(font) + (inputMode ? ", a field" : ", a message");
                // As the dialog's own face measures: a line a little taller than the font, "Cancel" about
                // six half-width characters, a caption 8 pixels taller than the font.
                CDialogLayout::CInput in;
                in.inputMode = inputMode;
                in.withCancel = true;
                in.lineCount = inputMode ? 1 : 2;
                if (!inputMode)
                    in.lineWidths = { 9 * font, 4 * font };
                in.fontHeight = font;
                in.lineHeight = font + font / 8;
                in.labelWidth = 3 * font;
                in.areaWidth = area.cx;
                in.areaHeight = area.cy;
                in.frame = RECT { 1, 1 + font + 8, 1, 1 };
                CDialogLayout l;
                if (!CDialogLayout::compute(in, l)) {
                    ADD_FAILURE() << why << ": refused";
                    continue;
                }
                const RECT box { l.left + l.textBox.left, l.top + l.textBox.top, l.left + l.textBox.right,
                                 l.top + l.textBox.bottom };
                const int boxHeight = box.bottom - box.top;
                EXPECT_GE(l.textView.bottom - l.textView.top, l.lineHeight) << why << ": a whole line";
                // The least box is one line high and two lines' height wide (a field's, less).
                if (2 * l.lineHeight + 2 <= area.cx) {
                    EXPECT_GE(box.left, 0) << why;
                    EXPECT_LE(box.right, area.cx) << why << ": the box ends in the area";
                }
                if (boxHeight <= area.cy) {
                    EXPECT_GE(box.top, 0) << why;
                    EXPECT_LE(box.bottom, area.cy) << why << ": the whole box is in the area";
                } else {
                    EXPECT_EQ(box.top, 0) << why << ": the box's top is";
                }
                if (in.frame.top + boxHeight <= area.cy) {
                    EXPECT_GE(l.top, in.frame.top) << why << ": with room for both, the caption is in the area too";
                }
                if (l.width + 2 <= area.cx && l.height + in.frame.top + 1 <= area.cy) {
                    EXPECT_EQ(l.textBox.right, l.width - l.textBox.left) << why << ": a dialog that fits is whole";
                }
            }
        }
    }
}

TEST(DialogLayout, ControlsSitInsideTheMarginsAndButtonsShareTheWidth)
{
    CDialogLayout::CInput in;
    in.lineCount = 3;
    in.areaWidth = 800;
    in.areaHeight = 600;
    in.withCancel = true;
    CDialogLayout layout;
    ASSERT_TRUE(CDialogLayout::compute(in, layout));
    EXPECT_EQ(layout.textBox.left, 12);
    EXPECT_EQ(layout.textBox.top, 12);
    EXPECT_EQ(layout.textBox.right, 240 - 12);
    EXPECT_EQ(layout.textBox.bottom, 132 - 24 - 32) << "height h - 3m - bh";
    EXPECT_EQ(layout.ok.left, (120 - 96) / 2);
    EXPECT_EQ(layout.cancel.left, 120 + (120 - 96) / 2);
    EXPECT_EQ(layout.ok.top, 132 - 32 - 12);
    EXPECT_EQ(layout.ok.bottom - layout.ok.top, 32);

    in.withCancel = false;
    ASSERT_TRUE(CDialogLayout::compute(in, layout));
    EXPECT_EQ(layout.ok.left, (240 - 96) / 2) << "a lone OK button is centred";
    EXPECT_EQ(layout.cancel.right - layout.cancel.left, 0);

    in.inputMode = true;
    in.lineWidths = { 5000 };
    ASSERT_TRUE(CDialogLayout::compute(in, layout));
    EXPECT_EQ(layout.width, 240) << "an input dialog does not measure its text";
    in.areaHeight = 50;
    ASSERT_TRUE(CDialogLayout::compute(in, layout));
    EXPECT_EQ(layout.height, 2 + 22 + 32) << "too short an area: the margins give way, the field and button stay whole";
    EXPECT_EQ(layout.textBox.bottom, layout.ok.top);
    EXPECT_FALSE(layout.verticalScrollBar || layout.horizontalScrollBar) << "a one-line field has no bars";

    in.areaWidth = 0;
    EXPECT_FALSE(CDialogLayout::compute(in, layout)) << "no area, no dialog";

    CDialogLayout::CInput wild;
    wild.fontHeight = 2147483647;
    wild.minWidth = -5;
    wild.lineCount = 3;
    wild.areaWidth = 800;
    wild.areaHeight = 600;
    ASSERT_TRUE(CDialogLayout::compute(wild, layout));
    EXPECT_GE(layout.height, 600) << "a script's giant font size fills the area";
    EXPECT_LT(layout.height, 3 * 4096 + 1000) << "and no more than its parts need, far inside an int";
    EXPECT_GE(layout.ok.top, layout.textBox.bottom) << "the button below the box, not over it";
    EXPECT_GT(layout.width, 0);

    // Labels wider than a button, in a font taller than one: the buttons grow to hold them, side by side.
    CDialogLayout::CInput large;
    large.lineCount = 1;
    large.lineWidths = { 100 };
    large.fontHeight = 48;
    large.lineHeight = 49;
    large.labelWidth = 150;
    large.withCancel = true;
    large.areaWidth = 800;
    large.areaHeight = 600;
    ASSERT_TRUE(CDialogLayout::compute(large, layout));
    EXPECT_EQ(layout.buttonWidth, 150 + 2 * 12);
    EXPECT_EQ(layout.buttonHeight, 49 + 2 * 6);
    EXPECT_EQ(layout.lineHeight, 49);
    EXPECT_EQ(layout.contentHeight, 49 + 2) << "a line takes the font's whole height";
    EXPECT_LE(layout.ok.right, layout.cancel.left);
    EXPECT_LE(layout.cancel.right, layout.width);
    EXPECT_GE(layout.ok.top, layout.textBox.bottom);
}

} // namespace
} // namespace quorvel
