// The control painter writes inside its picture only, whatever rectangle a narrow control asks for.
#include "ui/ControlPainter.h"

#include "platform/SystemFontFace.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

// A 6 x 4 picture in the middle of a 10 x 8 buffer whose border must stay untouched.
struct CGuardedCanvas {
    // No test paints this value, so a border pixel that no longer holds it has been written to by
    // the painter.
    static constexpr uint32_t GUARD = 0x12345678;
    static constexpr int PITCH = 10;
    std::vector<uint32_t> buffer = std::vector<uint32_t>(PITCH * 8, GUARD);
    // The picture starts at index 22, two rows down and two columns in, and its rows step by the
    // buffer's pitch of 10, not by its own width of 6. The pointer leads into this object's
    // buffer, so a copy of the struct would still paint into the original's.
    CControlPainter::CCanvas canvas { buffer.data() + 2 * PITCH + 2, 6, 4, PITCH };

    bool insidePicture(int index) const
    {
        // Takes the picture's offset back out: index 22 gives (0, 0), while index 19 gives (7,
        // -1), which is border.
        const int x = index % PITCH - 2;
        const int y = index / PITCH - 2;
        return x >= 0 && x < 6 && y >= 0 && y < 4;
    }
    int guardsTouched() const
    {
        int touched = 0;
        for (int i = 0; i < static_cast<int>(buffer.size()); ++i)
            touched += !insidePicture(i) && buffer[static_cast<size_t>(i)] != GUARD;
        return touched;
    }
    int painted(uint32_t colour) const
    {
        int count = 0;
        for (int i = 0; i < static_cast<int>(buffer.size()); ++i)
            count += insidePicture(i) && buffer[static_cast<size_t>(i)] == colour;
        return count;
    }
};

TEST(ControlPainter, FillsAndFramesClipToThePictureAndDrawNothingBesideIt)
{
    // Right and bottom edges are exclusive: { 1, 1, 3, 2 } covers columns 1 and 2 of row 1, so 2
    // pixels.
    struct Case {
        const char* why;
        RECT rect;
        int painted;
    } cases[] = {
        { "inside", { 1, 1, 3, 2 }, 2 },
        { "larger than the picture on every side", { -50, -50, 50, 50 }, 24 },
        { "wholly right of the picture (reversed once clipped)", { 7, 0, 9, 4 }, 0 },
        { "wholly left of it", { -9, 0, -1, 4 }, 0 },
        { "wholly below it", { 0, 5, 6, 9 }, 0 },
        { "reversed: a one-pixel-wide caret at a negative place", { -2, 1, -1, 3 }, 0 },
        { "reversed across the picture", { 5, 3, 1, 1 }, 0 },
        { "empty", { 2, 2, 2, 2 }, 0 },
    };
    for (const Case& c : cases) {
        CGuardedCanvas g;
        CControlPainter::fillRect(g.canvas, c.rect, 0xFFFF0000);
        EXPECT_EQ(g.guardsTouched(), 0) << c.why;
        EXPECT_EQ(g.painted(0xFFFF0000), c.painted) << c.why;
    }

    // A button wider than its dialog: its right edge lies beyond the picture.
    CGuardedCanvas g;
    // Only columns 4 and 5 of rows 1 and 2 lie in the picture, and a frame 2 thick fills both
    // rows, hence 4 pixels.
    CControlPainter::frameRect(g.canvas, RECT { 4, 1, 12, 3 }, 0xFF00FF00, 2);
    EXPECT_EQ(g.guardsTouched(), 0);
    EXPECT_EQ(g.painted(0xFF00FF00), 4) << "the part of the frame inside the picture is drawn";
}

TEST(ControlPainter, TextOutsideThePictureOrWithAReversedClipDrawsNothing)
{
    std::shared_ptr<CSystemFontCatalog> fonts = CSystemFontCatalog::create();
    ASSERT_TRUE(fonts);
    CControlPainter painter(fonts);
    const std::u32string text = U"Wg\u3042";
    // Text without width would draw nothing anywhere and let the cases below pass for the wrong
    // reason.
    ASSERT_GT(painter.textWidth(text, 20), 0);
    // In the second and third cases the clip covers the whole picture and reaches beyond it, so
    // the clip alone does not keep the text off the border.
    struct Case {
        const char* why;
        int left, top;
        RECT clip;
    } cases[] = {
        { "clip reversed", 0, 0, { 6, 0, -3, 4 } },
        { "text far left of the picture", -300, -10, { -400, -400, 400, 400 } },
        { "text below the picture", 0, 30, { 0, 0, 6, 100 } },
        { "clip beside the picture", 0, 0, { 8, 0, 20, 4 } },
    };
    for (const Case& c : cases) {
        CGuardedCanvas g;
        painter.drawText(g.canvas, text, c.left, c.top, c.clip, 20, 0xFF000000);
        EXPECT_EQ(g.guardsTouched(), 0) << c.why;
    }
}

} // namespace
} // namespace quorvel
