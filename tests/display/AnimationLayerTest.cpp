// Frame animations on a hand-moved clock.
#include "render/AnimationLayer.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quorvel {
namespace {

// A frame that says when it is drawn.
class CFrame : public CDisplayObject {
public:
    // Keeps a reference to the caller's vector, which must therefore outlive the frame and
    // everything that shares it.
    CFrame(int name_, std::vector<int>& drawn_, float width_ = 0)
        : name(name_)
        , drawn(drawn_)
        , width(width_)
    {
    }
    float getWidth() const override { return width; }
    void draw(const CMatrix2D&, float, unsigned) override { drawn.push_back(name); }
    int name;
    std::vector<int>& drawn;
    float width;
};

// Renders one layer at chosen clock times and reads from drawn which frame appeared. A frame's
// name is normally its start time, so an expected 100 means the frame that begins at 100 ms.
class AnimationLayer : public ::testing::Test {
protected:
    // Frames at 0, 100 and 200 ms and the end of a pass at 300 ms.
    void SetUp() override
    {
        layer.setFirstFrame(frame(0, 640));
        layer.addFrame(frame(100), 100);
        layer.addFrame(frame(200), 200);
        // A null frame draws nothing; it only marks where the pass ends and the next may begin.
        layer.addFrame(nullptr, 300);
    }
    std::shared_ptr<IDisplayObject> frame(int name, float width = 0)
    {
        return std::make_shared<CFrame>(name, drawn, width);
    }
    // The frame drawn at the clock's time t.
    int shownAt(unsigned t)
    {
        clock.now = t;
        drawn.clear();
        layer.render(CMatrix2D(), 1);
        // Returns -1 when nothing was drawn, which no frame uses as its name.
        return drawn.empty() ? -1 : drawn.back();
    }

    // The order of these members matters, as they are destroyed in reverse: the layer and its
    // frames go before drawn, which the frames refer to, and the scoped clock goes before the
    // clock it was given.
    CFakeClock clock;
    CScopedClock scoped { clock };
    std::vector<int> drawn;
    CAnimationLayer layer;
};

TEST_F(AnimationLayer, FramesByElapsedTimeLoopingForever)
{
    // The start lies 256 ms before the wrap, so the step at 300 ms is rendered at clock value 44.
    // Unsigned subtraction still yields 300.
    const unsigned start = 0xFFFFFF00u; // the clock wraps during the animation
    struct Step {
        unsigned elapsed;
        int frame;
    };
    const Step steps[] = { { 0, 0 }, { 99, 0 }, { 100, 100 }, { 250, 200 }, { 300, 0 }, { 420, 100 } };
    for (const Step& s : steps)
        EXPECT_EQ(shownAt(start + s.elapsed), s.frame) << s.elapsed;
}

TEST_F(AnimationLayer, ALongPauseSkipsWholePassesWithoutDrift)
{
    // The pause covers three passes of 300 ms, and 1000 - 900 leaves 100. A pass restarted at the
    // late render would show frame 0 instead.
    shownAt(0); // tick 0 is a real start
    EXPECT_EQ(shownAt(1000), 100) << "frame 100 of the fourth pass, which began at 900 ms";
    EXPECT_EQ(shownAt(1100), 200);
    EXPECT_EQ(shownAt(1200), 0);
}

TEST_F(AnimationLayer, LoopCountStopsOnTheLastFrame)
{
    // The count is of repeats after the first pass, so 1 gives two passes, ending at 600 ms.
    layer.setLoopCount(1);
    shownAt(0);
    EXPECT_EQ(shownAt(350), 0) << "second pass";
    EXPECT_EQ(shownAt(550), 200);
    EXPECT_FALSE(layer.hasNextFrame()) << "the end mark follows";
    EXPECT_EQ(shownAt(600), 200);
    EXPECT_EQ(shownAt(100000), 200) << "stays after two passes";

    // Without an end mark it plays once and stays on the last frame.
    layer.setFirstFrame(frame(0));
    // setFirstFrame has dropped the earlier frames and the end mark, so only the frames at 0 and
    // 50 ms remain.
    layer.addFrame(frame(50), 50);
    EXPECT_EQ(shownAt(200000), 0) << "the clock starts again at the first update";
    EXPECT_TRUE(layer.hasNextFrame());
    EXPECT_EQ(shownAt(200100), 50);
    EXPECT_EQ(shownAt(900000), 50);
}

// One-millisecond passes after a pause of weeks: the passes are skipped at once, not walked.
TEST_F(AnimationLayer, TinyPassesAfterAHugePause)
{
    layer.setFirstFrame(frame(0));
    layer.addFrame(nullptr, 1);
    shownAt(0);
    EXPECT_EQ(shownAt(0x7FFFFFFF), 0);
}

TEST_F(AnimationLayer, FramesAddedAndTheFirstFramesSize)
{
    layer.addFrame(frame(7), 0);
    layer.addFrame(frame(150), 100);
    EXPECT_EQ(shownAt(0), 0) << "time 0 belongs to the first frame";
    EXPECT_EQ(shownAt(120), 150) << "a frame at an existing time replaces it";
    EXPECT_EQ(layer.getWidth(), 640) << "the first frame's width whatever frame shows";

    CAnimationLayer empty;
    empty.setLeft(12);
    EXPECT_EQ(empty.getWidth(), 0);
    EXPECT_EQ(empty.getRight(), 12);
}

TEST_F(AnimationLayer, AFrameChangeAsksForARedrawEvenWhenTransparent)
{
    shownAt(0);
    layer.clearDirtyFlags();
    // The opacity change is a reason to redraw by itself, so it is rendered and cleared before the
    // frame change is tested.
    layer.setAlpha(0);
    layer.render(CMatrix2D(), 1);
    layer.clearDirtyFlags();
    EXPECT_EQ(layer.getDirtyFlags(), 0u);
    clock.now = 150;
    // No pass runs after the clock moves, so getDirtyFlags itself has to notice that the frame of
    // 100 ms is due.
    EXPECT_EQ(layer.getDirtyFlags(), unsigned(IDisplayObject::DIRTY_CONTENT));
}

TEST_F(AnimationLayer, CloneSharesTheFramesAndTheTiming)
{
    layer.setLoopCount(3);
    shownAt(0);
    shownAt(150);
    std::unique_ptr<IDisplayObject> copy(layer.clone(true));
    drawn.clear();
    // The clock still stands at 150. A copy that started its own timing would draw frame 0; the
    // shared frame reports into the same vector.
    copy->render(CMatrix2D(), 1);
    EXPECT_EQ(drawn, std::vector<int> { 100 });
    std::unique_ptr<IDisplayObject> bare(layer.clone(false));
    drawn.clear();
    bare->render(CMatrix2D(), 1);
    EXPECT_TRUE(drawn.empty()) << "no frames";
}

} // namespace
} // namespace quorvel
