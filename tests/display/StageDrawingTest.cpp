// What the stage leaves on the screen from one frame to the next, on the CPU renderer: nothing of
// an older picture may show through a transition, an emptied group or a moved layer.
#include "tests/support/StageScenes.h"

#include "display/TweenRegistry.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

int red(uint32_t c)
{
    return int(c >> 16 & 0xff);
}
int green(uint32_t c)
{
    return int(c >> 8 & 0xff);
}
int blue(uint32_t c)
{
    return int(c & 0xff);
}

class StageDrawingTest : public ::testing::Test {
protected:
    void TearDown() override { clearTweens(); }
};

TEST_F(StageDrawingTest, ATransitionToAnEmptyBackPageFadesToTheClearedScreen)
{
    for (int kind : { int(CStage::TRANSITION_FADE), int(CStage::TRANSITION_RULE) }) {
        CSceneStage scene(CSceneStage::cpuRenderer());
        const uint32_t middle = scene.transitionToEmptyBackPage(kind);
        EXPECT_NEAR(green(middle), 128, 2) << "kind " << kind << ": the green page half faded toward black";
        EXPECT_EQ(red(middle), 0) << "kind " << kind << ": nothing of the red page an earlier transition drew";
        EXPECT_EQ(blue(middle), 0) << "kind " << kind;
    }
}

TEST_F(StageDrawingTest, AComposedGroupShowsNothingOfAChildThatLeft)
{
    struct Case {
        bool hide;
        bool clipped;
        const char* why;
    };
    const Case cases[] = {
        { false, true, "a deleted child of a clipped group: the group's surface keeps its size" },
        { true, false, "a hidden child still counts in the group's bounds, so the surface is composed" },
        { true, true, "a hidden child of a clipped group" },
    };
    for (const Case& c : cases) {
        CSceneStage scene(CSceneStage::cpuRenderer());
        EXPECT_EQ(scene.groupAfterItsChildLeft(c.hide, c.clipped), 0x202020u) << c.why;
    }
}

TEST_F(StageDrawingTest, AMovedLayerLeavesNoTrail)
{
    struct Case {
        float backgroundAlpha;
        uint32_t oldPlace;
        const char* why;
    };
    const Case cases[] = {
        { 0.0f, 0x000000, "no layer covers the old place: it is cleared" },
        { 1.0f, 0xff0000, "an opaque background replaces every pixel" },
        { 0.5f, 0x7f0000, "a half transparent background blends over the cleared screen, not the last frame" },
    };
    for (const Case& c : cases) {
        CSceneStage scene(CSceneStage::cpuRenderer());
        EXPECT_EQ(scene.trailOfAMovedLayer(c.backgroundAlpha), c.oldPlace) << c.why;
        EXPECT_EQ(scene.pixel(21, 7), 0xffffffu) << c.why << ": the layer shows at its new place";
    }
}

// A colour written with its alpha is that colour at that opacity: opaque, exactly the colour; with a
// partial alpha, what the colour without alpha shows at the same opacity of its layer.
TEST_F(StageDrawingTest, AColourWithAlphaDrawsAsItsColourAtThatOpacity)
{
    struct Case {
        uint32_t background, colour;
        const char* why;
    };
    const Case cases[] = {
        { 0x000000, 0xFF203040, "an opaque colour over black is its colour, not one level darker" },
        { 0x000000, 0xFFFFFFFF, "opaque white stays white" },
        { 0xFFFFFF, 0xFF000000, "opaque black over white stays black" },
        { 0x808080, 0xFF203040, "over grey nothing of the grey shows" },
        { 0x000000, 0x80203040, "half alpha: the colour at half opacity" },
        { 0x204060, 0x40FFFFFF, "a quarter alpha over a colour" },
    };
    for (const Case& c : cases) {
        const int alpha = int(c.colour >> 24);
        const uint32_t rgb = c.colour & 0xFFFFFF;
        CSceneStage withAlpha(CSceneStage::cpuRenderer());
        const uint32_t shown = withAlpha.colourOver(c.background, c.colour, true);
        CSceneStage without(CSceneStage::cpuRenderer());
        EXPECT_EQ(shown, without.colourOver(c.background, rgb, false, alpha)) << c.why;
        if (alpha == 255) {
            EXPECT_EQ(shown, rgb) << c.why;
        }
    }
}

} // namespace
} // namespace quorvel
