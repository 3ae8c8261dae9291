/*
 * Checks the stage's layout, layer tree, message layers, screenshots and fades against a fake
 * renderer that has a chosen window size and counts presents. StageFixture writes the settings
 * first and then builds the stage, whose services hand back that renderer and record the cursor
 * scale and offset. The tests drive the stage through its public fields as well as through
 * IEngineStage, and mostly compare numbers and tree nodes instead of drawn pixels. Settings are
 * shared by the whole process, so each fixture clears them before and after its use.
 */
#include "stage/Stage.h"

#include "core/DynamicVariables.h"
#include "render/Surface.h"
#include "tests/support/FakeRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace quorvel {
namespace {

struct StageFixture {
    std::shared_ptr<CFakeRenderer> renderer;
    // The cursor fields start at -1, which no test expects, so a service that was never called
    // cannot pass for a right value.
    float cursorScale = -1;
    float cursorX = -1;
    float cursorY = -1;
    std::unique_ptr<CStage> stage;

    // The window size goes to the fake renderer and the game size to the settings; the stage works
    // out its scale from the two while it is being built. The renderer must therefore exist before
    // the stage, as makeRenderer merely returns it.
    StageFixture(int windowWidth, int windowHeight, int gameWidth, int gameHeight, bool sideCut = false, int powerSaving = 0)
    {
        CDynamicVariables::releaseInstance();
        CDynamicVariables& settings = *CDynamicVariables::getInstance();
        settings.set("ini.Width", gameWidth);
        settings.set("ini.Height", gameHeight);
        settings.set("ini.SideCut", sideCut);
        settings.set("ini.PowerSaving", powerSaving);
        renderer = std::make_shared<CFakeRenderer>(windowWidth, windowHeight);
        CStage::Services services;
        services.makeRenderer = [this](void*, bool) { return renderer; };
        services.setCursorScale = [this](float s) { cursorScale = s; };
        services.setCursorOffset = [this](float x, float y) {
            cursorX = x;
            cursorY = y;
        };
        stage = std::make_unique<CStage>(nullptr, services);
    }
    // The stage is destroyed before the settings it was built from are released.
    ~StageFixture()
    {
        stage.reset();
        CDynamicVariables::releaseInstance();
    }
};

TEST(StageTest, TheGameAreaFitsTheWindow)
{
    {
        // Both ratios are equal, 1920 / 1280 = 1080 / 720 = 1.5, so the picture fills the window
        // and no bars are needed. The cursor scale is the inverse, 1 / 1.5.
        StageFixture f(1920, 1080, 1280, 720);
        EXPECT_FLOAT_EQ(f.stage->scale, 1.5f);
        EXPECT_EQ(f.stage->offsetX, 0);
        EXPECT_EQ(f.stage->offsetY, 0);
        EXPECT_FALSE(f.stage->leftSideLayer->isVisible());
        EXPECT_FLOAT_EQ(f.cursorScale, 720.0f / 1080.0f);
    }
    {
        // The smaller ratio wins: 1920 / 1280 = 1.5 against 1200 / 720 = 1.67. The picture is 1080
        // high, and the remaining 120 pixels are split into bars of 60 above and below. The "left"
        // layer is then the top bar, and the "right" one starts at 60 + 1080 = 1140.
        StageFixture f(1920, 1200, 1280, 720);
        EXPECT_FLOAT_EQ(f.stage->scale, 1.5f);
        EXPECT_FLOAT_EQ(f.stage->offsetY, 60);
        EXPECT_TRUE(f.stage->leftSideLayer->isVisible());
        EXPECT_EQ(f.stage->sideSurface->getWidth(), 1920);
        EXPECT_EQ(f.stage->sideSurface->getHeight(), 60);
        EXPECT_EQ(f.stage->rightSideLayer->getTop(), 1140);
        EXPECT_FLOAT_EQ(f.cursorScale, 1280.0f / 1920.0f);
        EXPECT_FLOAT_EQ(f.cursorY, 60);
        const TPoint<float> corner = f.stage->stageMatrix.transformPoint(1280, 720);
        EXPECT_FLOAT_EQ(corner.y, 60 + 1080) << "a game point lands at offset + scale * point";
    }
    {
        // With side cut the larger ratio wins, 1200 / 720 = 1.667. The picture becomes 2133.33
        // wide and overhangs the window, so the offset is negative: (1920 - 2133.33) / 2 =
        // -106.67.
        StageFixture f(1920, 1200, 1280, 720, true);
        EXPECT_FLOAT_EQ(f.stage->scale, 1200.0f / 720.0f);
        EXPECT_NEAR(f.stage->offsetX, -106.6667f, 1e-3);
        EXPECT_FALSE(f.stage->leftSideLayer->isVisible()) << "side cut makes no bars";
    }
    {
        StageFixture f(899, 599, 600, 400); // scale 599/400 leaves 0.25 px each side
        EXPECT_FALSE(f.stage->leftSideLayer->isVisible()) << "half a pixel of slack makes no bars";
    }
    {
        StageFixture f(800, 600, 800, 600);
        f.stage->renderer.reset();
        auto minimised = std::make_shared<CFakeRenderer>(0, 0);
        // resize() measures the window through the stage's renderer, so swapping in one of size 0
        // x 0 acts as minimising. The scale of 1 is the one left from construction.
        f.stage->renderer = minimised;
        f.stage->resize();
        EXPECT_EQ(f.stage->scale, 1.0f) << "an empty client area changes nothing and divides by nothing";
    }
}

TEST(StageTest, PowerSavingSkipsCleanFramesUntilAFlip)
{
    StageFixture f(320, 240, 320, 240, false, 1);
    f.stage->root->setChild("bg", std::make_shared<CQuorvelLayer>(f.renderer, nullptr, std::make_shared<CLayer>()));
    f.stage->flip();
    f.stage->update();
    f.stage->draw();
    const int presented = f.renderer->presents;
    EXPECT_EQ(presented, 1) << "the flip asked for one frame";
    f.stage->update();
    f.stage->draw();
    EXPECT_EQ(f.renderer->presents, presented) << "nothing changed, nothing drawn";
    // Moving the root is enough to make draw() present again; no update pass runs in between.
    f.stage->root->setLeft(3);
    f.stage->draw();
    EXPECT_EQ(f.renderer->presents, presented + 1);
}

TEST(StageTest, MessageLayersAttachOnceAndReattachAsCopies)
{
    StageFixture f(320, 240, 320, 240);
    EXPECT_NE(f.stage->currentMessageLayer, nullptr) << "the unnamed layer exists from the start";
    f.stage->selectMessageLayer("msg", 1);
    // Kept to compare with the layer that the second selection of the same name puts in its place.
    // A second argument of 1 attaches the layer, and -1 takes it out.
    const auto first = f.stage->currentMessageLayer;
    ASSERT_NE(f.stage->root->findLayer("msg"), nullptr);
    f.stage->selectMessageLayer("msg", 1);
    EXPECT_NE(f.stage->currentMessageLayer, first) << "a copy replaces the attached layer";
    EXPECT_TRUE(f.stage->messageLayers["msg"].attached);
    f.stage->selectMessageLayer("msg", -1);
    EXPECT_FALSE(f.stage->messageLayers["msg"].attached);
}

TEST(StageTest, AMessageLayerTakenOutOfTheTreeLeavesTheScreenAtOnce)
{
    // Out of the tree the layer draws itself: the node the screen shows goes with it, in a group too.
    for (const std::string name : { "msg", "g.msg" }) {
        StageFixture f(320, 240, 320, 240);
        f.stage->selectMessageLayer(name, 1);
        f.stage->flip();
        // The node the fore pages show at the dotted name.
        auto shown = [&]() -> std::shared_ptr<CLayerSet> {
            // The walk starts from the stage's current root on each call, so it also holds if the
            // root was replaced. For "g.msg" it looks up "g" and then "msg" in the children, and
            // gives null at the first part that is missing.
            std::shared_ptr<CLayerSet> node = f.stage->root;
            std::stringstream parts(name);
            for (std::string part; node && std::getline(parts, part, '.');) {
                const auto found = node->getChildren().find(part);
                node = found == node->getChildren().end() ? nullptr : found->second;
            }
            return node;
        };
        // The layer has to be on the screen first, or finding nothing afterwards would prove
        // nothing.
        ASSERT_NE(shown(), nullptr) << name;
        // No flip follows: taking the layer out must by itself remove the node that is shown.
        f.stage->selectMessageLayer(name, -1);
        EXPECT_EQ(shown(), nullptr) << name << ": taken out";
    }
}

TEST(StageTest, DeletingAGroupNamesEverythingBelowIt)
{
    StageFixture f(320, 240, 320, 240);
    auto& root = *f.stage->root;
    // The dotted names create the groups on the way, "g" here and "g.b" below, and so the list of
    // removed names has four entries though two layers were added. Each group comes before what it
    // contains.
    root.setChild("g.a", std::make_shared<CQuorvelLayer>(f.renderer, nullptr, std::make_shared<CLayer>()));
    root.setChild("g.b.c", std::make_shared<CQuorvelLayer>(f.renderer, nullptr, std::make_shared<CLayer>()));
    std::vector<std::string> removed;
    f.stage->deleteLayer("g", &removed);
    EXPECT_EQ(removed, (std::vector<std::string> { "g", "g.a", "g.b", "g.b.c" }));
    EXPECT_EQ(root.findLayer("g"), nullptr);
}

TEST(StageTest, ScreenshotsHaveTheAskedSize)
{
    StageFixture f(320, 240, 320, 240);
    // One even colour, so shrinking 320 x 240 to 64 x 48 cannot change the sampled pixel,
    // whichever way the pixels are combined.
    f.stage->captureSurface->fill(0xff336699);
    const auto shot = f.stage->getScreenshot(64, 48);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->getWidth(), 64);
    EXPECT_EQ(shot->getHeight(), 48);
    EXPECT_EQ(shot->getPixel({ 10, 10 }) & 0xffffff, 0x336699u);
}

TEST(StageTest, ResettingLayersLeavesAnEmptyTreeAndTheTwoFirstMessageLayers)
{
    StageFixture f(800, 600, 800, 600);
    IEngineStage& engineStage = *f.stage;
    f.stage->root->setChild("bg", std::make_shared<CQuorvelLayer>(f.renderer, nullptr, std::make_shared<CLayer>()));
    f.stage->selectMessageLayer("other", 1);
    // Holding the old root keeps it alive, so the new one cannot land at the same address and
    // compare equal by chance.
    const auto oldRoot = f.stage->root;
    engineStage.resetLayers();
    EXPECT_NE(f.stage->root, oldRoot);
    EXPECT_FALSE(engineStage.hasLayer("bg"));
    EXPECT_FALSE(engineStage.hasLayer("other"));
    // The size is checked before the lookup with [""] below, which would itself insert an entry if
    // the unnamed layer were missing.
    ASSERT_EQ(f.stage->messageLayers.size(), 2u);
    EXPECT_EQ(f.stage->messageLayers.count("backlog"), 1u);
    EXPECT_EQ(f.stage->currentMessageLayer, f.stage->messageLayers[""].layer) << "the unnamed one is current";
}

TEST(StageTest, EngineFadesReachTheirEndsAndFadeInsReturnToTheLayersOwnAlpha)
{
    StageFixture f(800, 600, 800, 600);
    IEngineStage& engineStage = *f.stage;
    auto layer = std::make_shared<CQuorvelLayer>(f.renderer, nullptr, std::make_shared<CLayer>());
    f.stage->root->setChild("g.a", layer);
    ASSERT_TRUE(engineStage.hasLayer("g.a"));

    // The layer's own alpha is set apart from its current one, so hiding it and setting alpha 0
    // must leave 0.5 to return to.
    layer->restoreAlpha = 0.5f;
    engineStage.setLayerVisible("g.a", false);
    engineStage.setLayerAlpha("g.a", 0.0f);
    EXPECT_FLOAT_EQ(engineStage.getLayerRestoreAlpha("g.a"), 0.5f) << "not the alpha a fade-out left";

    engineStage.tweenLayerAlpha("g.a", 0.0f, 1.0f, 1000);
    // The first update starts the tween's clock at 1000, so the one at 1500 is half of the 1000
    // long fade.
    engineStage.updateTweens(1000);
    engineStage.updateTweens(1500);
    EXPECT_NEAR(engineStage.getLayerAlpha("g.a"), 0.5f, 0.01f);
    // Finishing shows at the next update. At 1501 the fade by itself would still be near 0.5, so
    // the 1.0 comes from this call.
    engineStage.finishLayerTweens("g.a");
    engineStage.updateTweens(1501);
    EXPECT_FLOAT_EQ(engineStage.getLayerAlpha("g.a"), 1.0f);

    // A fade of a layer deleted meanwhile ends without touching it.
    engineStage.tweenLayerAlpha("g.a", 1.0f, 0.0f, 100);
    f.stage->deleteLayer("g", nullptr);
    // The first update starts the fade and the second is 1000 later, well past its length of 100,
    // so it runs to its end with its layer gone.
    engineStage.updateTweens(2000);
    engineStage.updateTweens(3000);
    EXPECT_FALSE(engineStage.hasLayer("g.a"));
    // An unknown name reads as alpha 0 instead of failing.
    EXPECT_FLOAT_EQ(engineStage.getLayerAlpha("missing"), 0.0f);
}

} // namespace
} // namespace quorvel
