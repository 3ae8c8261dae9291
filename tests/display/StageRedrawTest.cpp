// Which frames the stage draws: the real stage on the CPU renderer, with a presenter that counts
// what reaches the window. A still screen is presented once and then rests; every kind of change
// wakes one frame that is drawn in full.
#include "core/DynamicVariables.h"
#include "display/TweenRegistry.h"
#include "platform/MemoryFramePresenter.h"
#include "render/GdiRenderer.h"
#include "render/Surface.h"
#include "stage/Stage.h"
#include "tests/support/FakePointerInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace quorvel {
namespace {

// The two sizes serve as both the game size in the settings and the size of the presenter's
// window, so the stage is neither scaled nor offset and a layer's position can be read as a screen
// pixel.
constexpr int W = 64;
constexpr int H = 32;
// The colours carry no alpha byte, because pixel() masks it off before a test compares.
constexpr unsigned BACKGROUND = 0x204060;
constexpr unsigned RED = 0xff0000;
constexpr unsigned BLUE = 0x0000ff;

// The alpha byte is ORed in as 0xff, so RED becomes 0xffff0000 and the layer covers what lies
// below it.
std::shared_ptr<ISurface> solidSurface(int width, int height, unsigned rgb)
{
    auto surface = std::make_shared<CSurface>();
    surface->create(width, height, ISurface::FORMAT_RGB32, 0);
    surface->fill(0xff000000u | rgb);
    return surface;
}

// A background, a red 8 x 8 sprite at (0, 0), and layers that show nothing while their changes
// stay pending: one hidden at (40, 0), one folded to scale 0 at (50, 0); and a blue colour-keyed
// layer at (0, 20).
class CRedrawScene {
public:
    // The order matters: the stage takes its game size from the settings, so they are written
    // first, and add() hands `renderer` to its layers, so the stage has to have called
    // makeRenderer before the first add().
    CRedrawScene()
    {
        CDynamicVariables::releaseInstance();
        CDynamicVariables::getInstance()->set("ini.Width", W);
        CDynamicVariables::getInstance()->set("ini.Height", H);
        CStage::Services services;
        services.makeRenderer = [this](void* window, bool) -> std::shared_ptr<IGraphicsRenderer> {
            renderer = std::make_shared<CGdiRenderer>(
                [this](void*) -> std::unique_ptr<IFramePresenter> {
                    auto memory = std::make_unique<CMemoryFramePresenter>(W, H);
                    // The raw pointer is taken before ownership moves to the renderer. It stays
                    // usable for counting as long as the renderer keeps the presenter.
                    presenter = memory.get();
                    return memory;
                });
            renderer->initialize(window);
            return renderer;
        };
        stage = std::make_unique<CStage>(nullptr, services);
        add("bg", W, H, BACKGROUND);
        add("sprite", 8, 8, RED);
        auto hidden = add("hidden", 8, 8, BLUE);
        hidden->setLeft(40);
        hidden->setVisible(false);
        auto folded = add("folded", 8, 8, BLUE);
        folded->setLeft(50);
        folded->setXScale(0);
        auto keyed = add("keyed", 8, 8, BLUE);
        keyed->setTop(20);
        keyed->setLayerMode(ILayer::LAYER_MODE_COLOR_KEY);
        // No pixel of the blue surface has this key, so the layer shows in full until a test sets
        // the key to BLUE and makes it vanish.
        keyed->setColorKey(0x123456);
        // The flip brings the new layers to the screen, and settle() then uses up the frames it
        // causes, so a test starts from a resting screen and any later present comes from its own
        // change.
        stage->flip();
        settle();
    }
    // The stage goes first, while the settings still exist. Tweens sit in a registry outside the
    // stage, so they are cleared separately and cannot run on into the next test.
    ~CRedrawScene()
    {
        stage.reset();
        clearTweens();
        CDynamicVariables::releaseInstance();
    }
    // The renderer callbacks capture `this`, so a scene has to stay at the address where it was
    // built.
    CRedrawScene(const CRedrawScene&) = delete;
    CRedrawScene& operator=(const CRedrawScene&) = delete;

    // The node goes into the root under `name` and is returned so the caller can place it. A name
    // added after the constructor's flip needs another flip to be shown.
    std::shared_ptr<CQuorvelLayer> add(const std::string& name, int width, int height, unsigned rgb)
    {
        auto layer = std::make_shared<CLayer>(renderer);
        layer->setSurface(solidSurface(width, height, rgb));
        auto node = std::make_shared<CQuorvelLayer>(renderer, nullptr, layer);
        stage->root->setChild(name, node);
        return node;
    }
    std::shared_ptr<CLayerSet> layer(const std::string& name) { return stage->root->findLayer(name); }

    // One frame of the main loop: tweens, the update pass, drawing. The number of presents.
    int frame()
    {
        tick += 16;
        stage->updateTweens(tick);
        stage->update();
        // The count is read after the update pass, so the result covers draw() alone, and draw()'s
        // own answer is checked against it on each frame.
        const int before = presents();
        const bool presented = stage->draw();
        EXPECT_EQ(presented, presents() != before) << "draw tells whether it presented";
        return presents() - before;
    }
    // Frames until one is not presented; the start-up frames clear the screen twice.
    void settle()
    {
        // The limit of five keeps a stage that never rests from hanging the test; the checks for
        // zero presents then report it.
        for (int i = 0; i < 5 && frame() != 0; ++i)
            ;
    }
    unsigned pixel(int x, int y) { return renderer->getPixel({ x, y }) & 0xffffff; }

    std::shared_ptr<CGdiRenderer> renderer;
    std::unique_ptr<CStage> stage;
    int presents() const { return presenter->getPresentCount(); }
    CMemoryFramePresenter* presenter = nullptr;
    // The clock for updateTweens, in the unit of a tween's duration. It moves by 16 in frame() and
    // stands still between frames.
    unsigned tick = 1000;
};

TEST(StageRedrawTest, AStillScreenIsPresentedOnceAndThenRests)
{
    CRedrawScene scene;
    EXPECT_GE(scene.presents(), 1) << "the first frames are drawn";
    EXPECT_EQ(scene.pixel(0, 0), RED);
    EXPECT_EQ(scene.pixel(0, 20), BLUE) << "the colour-keyed layer shows";
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(scene.frame(), 0) << "nothing changed in frame " << i;

    // What is not shown can change without a frame.
    scene.layer("hidden")->setLeft(30);
    // The hidden layer changes its size as well as its place here, and still no frame may follow.
    // Two frames are checked, so that a change merely put off to the next one would be noticed.
    scene.layer("hidden")->setSurface(solidSurface(4, 4, RED));
    scene.layer("folded")->setTop(10);
    EXPECT_EQ(scene.frame(), 0);
    EXPECT_EQ(scene.frame(), 0);
}

TEST(StageRedrawTest, EachChangeOfTheScreenWakesOneFullFrame)
{
    struct Case {
        const char* change;
        std::function<void(CRedrawScene&)> make;
        int x, y;
        unsigned expected;
    };
    // Each row names the pixel that tells the change apart. A sprite moved to 20 is checked twice:
    // red at its new place and background where it was. The last two rows alter no layer, so their
    // pixel stays red and the count of frames carries the test.
    const Case cases[] = {
        { "a moved layer", [](CRedrawScene& s) { s.layer("sprite")->setLeft(20); }, 20, 0, RED },
        { "the place a layer left", [](CRedrawScene& s) { s.layer("sprite")->setLeft(20); }, 0, 0, BACKGROUND },
        { "a new picture", [](CRedrawScene& s) { s.layer("sprite")->setSurface(solidSurface(8, 8, BLUE)); }, 0, 0,
          BLUE },
        { "a hidden layer", [](CRedrawScene& s) { s.layer("sprite")->setVisible(false); }, 0, 0, BACKGROUND },
        { "a layer shown again", [](CRedrawScene& s) { s.layer("hidden")->setVisible(true); }, 40, 0, BLUE },
        { "a layer folded to scale 0", [](CRedrawScene& s) { s.layer("sprite")->setXScale(0); }, 0, 0, BACKGROUND },
        { "a folded layer unfolded", [](CRedrawScene& s) { s.layer("folded")->setXScale(1); }, 50, 0, BLUE },
        { "a new colour key", [](CRedrawScene& s) { s.layer("keyed")->setColorKey(static_cast<int>(BLUE)); }, 0, 20,
          BACKGROUND },
        { "a transparent layer", [](CRedrawScene& s) { s.layer("sprite")->setAlpha(0); }, 0, 0, BACKGROUND },
        { "a layer gone from the screen's page", [](CRedrawScene& s) { s.stage->root->getChildren().erase("sprite"); },
          0, 0, BACKGROUND },
        { "a new layer flipped in",
          [](CRedrawScene& s) {
              // The hidden layer at the same place stays invisible, so blue at (40, 0) comes from
              // the new one.
              s.add("late", 8, 8, BLUE)->setLeft(40);
              s.stage->flip();
          },
          40, 0, BLUE },
        { "the window exposed", [](CRedrawScene& s) { s.stage->requestRedraw(); }, 0, 0, RED },
        { "the window resized", [](CRedrawScene& s) { s.stage->resize(); }, 0, 0, RED },
    };
    for (const Case& c : cases) {
        // A fresh scene for each case, so a sprite moved or hidden by one row does not decide the
        // result of the next.
        CRedrawScene scene;
        c.make(scene);
        EXPECT_EQ(scene.frame(), 1) << c.change << " wakes a frame";
        EXPECT_EQ(scene.pixel(c.x, c.y), c.expected) << c.change << " is on the screen";
        EXPECT_EQ(scene.frame(), 0) << "after " << c.change << " the screen rests again";
    }
}

TEST(StageRedrawTest, ATweenDrawsEveryFrameUntilItEnds)
{
    CRedrawScene scene;
    IEngineStage& engineStage = *scene.stage;
    // From half: the first frame of the tween already changes the screen.
    engineStage.tweenLayerAlpha("sprite", 0.5f, 0.0f, 100);
    int frames = 0;
    int presented = 0;
    // The tween's clock starts at its first update, so the frames see 0, 16, 32 and so on, and the
    // eighth, at 112, is past the duration of 100. The limit of 20 leaves room and ends the loop
    // if the fade never does.
    while (frames < 20 && engineStage.getLayerAlpha("sprite") > 0) {
        presented += scene.frame();
        ++frames;
    }
    EXPECT_EQ(presented, frames) << "every frame of the fade is drawn";
    EXPECT_EQ(scene.pixel(0, 0), BACKGROUND) << "the last frame shows the end of the fade";
    EXPECT_EQ(scene.frame(), 0);
    EXPECT_EQ(scene.frame(), 0);
}

TEST(StageRedrawTest, ATransitionDrawsEveryFrameAndItsFlipOneMore)
{
    CRedrawScene scene;
    scene.layer("sprite")->setSurface(solidSurface(8, 8, BLUE)); // on both pages: no separate back page
    // This frame uses up the change of picture, so the presents counted below belong to the
    // transition.
    scene.frame();
    scene.stage->transitionKind = CStage::TRANSITION_FADE;
    // Nothing moves during these frames: the running transition by itself has to keep the stage
    // drawing until the flip.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scene.frame(), 1) << "transition frame " << i;
    scene.stage->flip();
    EXPECT_EQ(scene.frame(), 1) << "the flip that ends it";
    EXPECT_EQ(scene.frame(), 0);
}

TEST(StageRedrawTest, APointerHandlerThatHidesItsOwnLayerWakesAFrame)
{
    CRedrawScene scene;
    CFakePointerInput pointer;
    pointer.moveTo(40, 28);
    // A raw pointer, because the handler is stored in the sprite itself: a shared one would make
    // the sprite keep itself alive. The scene holds the sprite for the whole test.
    CLayerSet* sprite = scene.layer("sprite").get();
    sprite->setEventHandler(ILayer::EVENT_ROLLOVER, [sprite] { sprite->setVisible(false); });
    scene.frame();
    EXPECT_EQ(scene.frame(), 0) << "the pointer away from the sprite changes nothing";
    // The update pass consumes the visibility change it makes itself: only what is shown tells.
    pointer.moveTo(2, 2);
    // The point (2, 2) lies inside the 8 x 8 sprite, so the rollover hides it during this frame's
    // update, and the draw that follows must already show the background.
    EXPECT_EQ(scene.frame(), 1);
    EXPECT_EQ(scene.pixel(0, 0), BACKGROUND);
    EXPECT_EQ(scene.frame(), 0);
}

} // namespace
} // namespace quorvel
