// What the engine asks of the stage at waits and in avoid mode, on the real stage: the homing
// click-wait glyph riding at the end of the text, the avoid cover and suspended dragging.
#include "tests/engine/TextStageFixture.h"

#include "display/QuorvelLayer.h"
#include "tests/support/PngWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace quorvel {
namespace {

std::string picture(int w, int h, uint32_t rgba)
{
    return CPngWriter::solid(w, h, rgba);
}

// The CPU blend may round a full channel down by one.
bool looksLike(unsigned pixel, unsigned rgb)
{
    for (int shift : { 0, 8, 16 }) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > 1)
            return false;
    }
    return true;
}

// The bounds of the pixels of one colour on the screen; empty when there are none.
TRect<int> boundsOf(CTextStageFixture& f, unsigned rgb)
{
    TRect<int> bounds;
    bool found = false;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (!looksLike(f.pixel(x, y), rgb))
                continue;
            if (!found) {
                bounds = TRect<int>(x, y, 1, 1);
                found = true;
            }
            bounds.left = std::min(bounds.left, x);
            bounds.top = std::min(bounds.top, y);
            bounds.right = std::max(bounds.right, x);
            bounds.bottom = std::max(bounds.bottom, y);
        }
    }
    return found ? bounds : TRect<int>();
}

TEST(StageServices, AHomingGlyphRidesAtTheEndOfTheTextAndGoesBackAfterTheClick)
{
    CTextStageFixture f;
    f.write("glyph.png", picture(4, 4, 0x00ff00ff));
    f.start(std::string(PAGE_STYLE) + "[lyc id=g file=glyph.png]\n[lyprop id=g visible=0]\n[flip]\nあい\n@\n[stop]\n");
    CQuorvel::CGlyphInfo glyph;
    glyph.homing = true;
    glyph.hasLayer = true;
    glyph.layer = "g";
    glyph.offset = TPoint<int>(2, 3);
    f.engine->messageLayers[""].glyph() = glyph;

    f.frame(16);
    f.framesUntil(16, 64);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT);
    EXPECT_EQ(f.stage->root->findLayer("g"), nullptr) << "the glyph left its place in the tree";
    const TRect<int> shown = boundsOf(f, 0x00FF00);
    EXPECT_EQ(shown.left, 40 + 2) << "after two 20-pixel characters, at its offset";
    EXPECT_EQ(shown.top, 3);
    EXPECT_EQ(shown.right - shown.left + 1, 4);

    f.frame(80, true);
    f.frame(96);
    auto back = f.stage->root->findLayer("g");
    ASSERT_NE(back, nullptr) << "the glyph is back at its path";
    EXPECT_FALSE(back->isVisible());
    EXPECT_EQ(boundsOf(f, 0x00FF00).right, 0) << "and no longer drawn";
}

TEST(StageServices, AvoidModeCoversTheScreenAndSuspendsDragging)
{
    CTextStageFixture f;
    f.write("cover.png", picture(640, 480, 0x0000ffff));
    f.write("sprite.png", picture(8, 8, 0xff0000ff));
    f.start("[lyc id=s file=sprite.png]\n[flip]\n[stop]\n");
    f.frame(16);
    auto sprite = f.stage->root->findLayer("s");
    ASSERT_NE(sprite, nullptr);
    sprite->setDraggable(true);
    f.engine->avoidFile = "cover.png";

    f.engine->setAvoid(true);
    f.frame(32);
    EXPECT_TRUE(looksLike(f.pixel(4, 4), 0x0000FF)) << "the cover is drawn over the layers";
    EXPECT_TRUE(looksLike(f.pixel(600, 400), 0x0000FF));
    EXPECT_FALSE(sprite->isDraggable()) << "dragging is suspended";

    f.engine->setAvoid(false);
    f.frame(48);
    EXPECT_TRUE(looksLike(f.pixel(4, 4), 0xFF0000)) << "the cover is gone";
    EXPECT_TRUE(sprite->isDraggable()) << "and dragging resumes";
}

// A half-transparent message window hidden with the hide key and shown with a click: it fades back
// to the alpha its script gave it, over a second, and the next hide fades it from there.
TEST(StageServices, AHiddenWindowFadesBackToTheAlphaItsScriptGaveIt)
{
    CTextStageFixture f;
    f.write("window.png", picture(64, 32, 0xffffffff));
    f.start(std::string(PAGE_STYLE) + "[hide allow=1 window=w]\n[lyc id=w file=window.png]\n"
                                      "[lyprop id=w left=300 top=300 alpha=128]\n[flip]\nあ\n@\n[stop]\n");
    // The window's grey over the black screen; the CPU blend rounds a little down.
    auto grey = [&f] { return int(f.pixel(310, 310) & 0xFF); };
    f.frame(16);
    f.framesUntil(16, 48);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT);
    EXPECT_NEAR(grey(), 0x80, 3) << "white at alpha 128 over black";

    f.fakes.input->decided.insert(32);
    f.frame(64);
    f.fakes.input->decided.erase(32);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_HIDE);
    f.framesUntil(64, 1200);
    EXPECT_EQ(grey(), 0) << "faded out";

    f.frame(1216, true);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT);
    f.framesUntil(1216, 1712);
    EXPECT_NEAR(grey(), 0x40, 8) << "half way back";
    f.framesUntil(1712, 2400);
    EXPECT_NEAR(grey(), 0x80, 3) << "back at the script's alpha, not at 0 or 255";

    // Hidden again, it fades from there to nothing and comes back the same way.
    f.fakes.input->decided.insert(32);
    f.frame(2416);
    f.fakes.input->decided.erase(32);
    f.framesUntil(2416, 3600);
    EXPECT_EQ(grey(), 0);
    f.frame(3616, true);
    f.framesUntil(3616, 4800);
    EXPECT_NEAR(grey(), 0x80, 3);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST(StageServices, ANewPageOnAScreenWithoutABackgroundShowsNoOldText)
{
    CTextStageFixture f;
    // A small sprite far from the text: the tree is not empty, but nothing covers the page.
    f.write("dot.png", picture(4, 4, 0xff0000ff));
    f.start(std::string(PAGE_STYLE) + "[lyc id=s file=dot.png]\n[lyprop id=s left=600 top=400]\n[flip]\n"
                                      "[font color=ffffff]\nああああ\n@\n[rp]\nい\n@\n");
    f.frame(16);
    f.framesUntil(16, 48);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT);
    EXPECT_TRUE(looksLike(f.pixel(70, 10), 0xFFFFFF)) << "the fourth character of the first page";

    f.frame(64, true);
    f.framesUntil(64, 112);
    ASSERT_EQ(f.engine->caret.status, CQuorvel::STATUS_CLICK_WAIT);
    EXPECT_TRUE(looksLike(f.pixel(10, 10), 0xFFFFFF)) << "the second page's one character";
    EXPECT_EQ(f.pixel(70, 10), 0u) << "nothing of the old page where the new one has no text";
}

} // namespace
} // namespace quorvel
