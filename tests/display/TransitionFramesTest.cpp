// A two-layer scene run through a fade and a rule wipe on the CPU renderer with a fake clock. The
// frames are written as PNG files when QUORVEL_FRAMES_DIR names a folder, so the transitions can
// be looked at; the test checks a few pixels against the blending formulas.
#include "core/DynamicVariables.h"
#include "display/Tween.h"
#include "display/TweenRegistry.h"
#include "render/Png.h"
#include "render/Surface.h"
#include "stage/Stage.h"
#include "tests/support/FakeRenderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvel {
namespace {

constexpr int W = 64;
constexpr int H = 32;

void writeFrame(const std::shared_ptr<ISurface>& screen, const std::string& name)
{
    const char* folder = std::getenv("QUORVEL_FRAMES_DIR");
    if (!folder || !*folder)
        return;
    CPng png;
    CPng::OutputBuffer buffer;
    buffer.data = new uint8_t[4096];
    buffer.capacity = 4096;
    if (!png.save(screen, buffer, -1)) {
        if (FILE* out = std::fopen((std::string(folder) + "/" + name).c_str(), "wb")) {
            std::fwrite(buffer.data, 1, buffer.size, out);
            std::fclose(out);
        }
    }
    delete[] buffer.data;
}

class TransitionFramesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDynamicVariables::releaseInstance();
        CDynamicVariables::getInstance()->set("ini.Width", W);
        CDynamicVariables::getInstance()->set("ini.Height", H);
        renderer = std::make_shared<CFakeRenderer>(W, H);
        CStage::Services services;
        services.makeRenderer = [this](void*, bool) { return renderer; };
        stage = std::make_unique<CStage>(nullptr, services);
        // Fore page: red; back page: blue, prepared by an edit that the transition reveals.
        stage->root->setChild("bg", solid(0xffff0000));
        stage->flip();
        stage->update();
        stage->draw();
        stage->root->setChild("bg", solid(0xff0000ff));
    }
    void TearDown() override
    {
        stage.reset();
        clearTweens();
        CDynamicVariables::releaseInstance();
    }

    std::shared_ptr<CQuorvelLayer> solid(unsigned color)
    {
        auto surface = std::make_shared<CSurface>();
        surface->create(W, H, ISurface::FORMAT_RGB32, 0);
        surface->fill(color);
        auto layer = std::make_shared<CLayer>(renderer);
        layer->setSurface(surface);
        return std::make_shared<CQuorvelLayer>(renderer, nullptr, layer);
    }

    void frame(unsigned tick, const std::string& name)
    {
        updateTweens(tick);
        stage->update();
        stage->draw();
        writeFrame(renderer->screen, name);
    }

    unsigned redAt(int x) { return (renderer->screen->getPixel({ x, H / 2 }) >> 16) & 0xff; }
    unsigned blueAt(int x) { return renderer->screen->getPixel({ x, H / 2 }) & 0xff; }

    std::shared_ptr<CFakeRenderer> renderer;
    std::unique_ptr<CStage> stage;
};

TEST_F(TransitionFramesTest, FadeBlendsTheBackPagesInOverASecond)
{
    stage->transitionKind = CStage::TRANSITION_FADE;
    stage->transitionLayer->setAlpha(0);
    auto* fade = new TTween<float>([this](float a) { stage->transitionLayer->setAlpha(a); }, 0.0f, 1.0f, 1000);
    fade->setFinishedCallback([this] { stage->flip(); });
    registerTween(fade);

    const unsigned ticks[] = { 0, 250, 500, 750, 1000 };
    for (unsigned tick : ticks) {
        frame(tick, "fade_" + std::to_string(tick) + ".png");
        const int opacity = static_cast<int>(tick * 255 / 1000);
        // Linear fade of blue over red at this opacity, within the routines' rounding.
        EXPECT_NEAR(static_cast<int>(blueAt(W / 2)), opacity, 2) << "tick " << tick;
        EXPECT_NEAR(static_cast<int>(redAt(W / 2)), 255 - opacity, 2) << "tick " << tick;
    }
    EXPECT_EQ(stage->transitionKind, CStage::TRANSITION_NONE) << "the tween's end flipped the pages";
    frame(1100, "fade_after.png");
    EXPECT_EQ(blueAt(0), 255u);
}

TEST_F(TransitionFramesTest, RuleWipeRevealsWhereTheRuleIsDarkerThanTheStep)
{
    // A left-to-right grey ramp: the new page appears from the left.
    stage->ruleSurface->create(W, H, ISurface::FORMAT_GRAY8, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            stage->ruleSurface->getRow(y)[x] = static_cast<uint8_t>(x * 255 / (W - 1));
    stage->transitionKind = CStage::TRANSITION_RULE;
    stage->transitionVague = 32;
    // From one soft edge before the darkest grey to one past the lightest.
    auto* wipe = new TTween<int>([this](int step) { stage->setTransitionStep(step); }, -32, 255 + 32, 1000);
    wipe->setFinishedCallback([this] { stage->flip(); });
    registerTween(wipe);

    frame(0, "rule_0.png");
    EXPECT_NEAR(static_cast<int>(blueAt(0)), 0, 1) << "nothing revealed at the start";
    frame(500, "rule_500.png");
    EXPECT_NEAR(static_cast<int>(blueAt(2)), 255, 1) << "dark rule pixels are revealed";
    EXPECT_NEAR(static_cast<int>(redAt(W - 2)), 255, 1) << "light ones are not yet";
    const unsigned middle = blueAt(W / 2);
    EXPECT_GT(middle, 0u) << "the soft edge mixes the pages";
    EXPECT_LT(middle, 255u);
    frame(1000, "rule_1000.png");
    EXPECT_EQ(stage->transitionKind, CStage::TRANSITION_NONE);
    frame(1100, "rule_after.png");
    EXPECT_EQ(blueAt(W - 1), 255u);
}

} // namespace
} // namespace quorvel
