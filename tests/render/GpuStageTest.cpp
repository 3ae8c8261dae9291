// The stage's frame-to-frame scenes on the GL renderer against the CPU renderer, whose pictures are
// the reference: a transition to an empty back page, an emptied composed group, a moved layer; and
// what the GL renderer presents while a layer movie plays.
#include "tests/render/GpuTestRenderer.h"
#include "tests/support/FrameCounterVideo.h"
#include "tests/support/StageScenes.h"

#include "display/TweenRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace quorvel {
namespace {

class GpuStageTest : public CGpuTest {
protected:
    void SetUp() override
    {
        CGpuTest::SetUp();
        if (IsSkipped())
            return;
        window.width = CSceneStage::W;
        window.height = CSceneStage::H;
        ASSERT_TRUE(makeRenderer());
    }
    void TearDown() override
    {
        clearTweens();
        CGpuTest::TearDown();
    }

    // The GPU's colour within 2 per channel of the expected one (the two renderers round the
    // fade's opacity differently).
    static void expectClose(uint32_t expected, uint32_t gpu, const std::string& what)
    {
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int(gpu >> shift & 0xff), int(expected >> shift & 0xff), 2)
                << what << ": expected " << std::hex << expected << ", GPU " << gpu;
    }
};

TEST_F(GpuStageTest, StageScenesMatchTheSoftwareRenderer)
{
    struct Scene {
        const char* name;
        std::function<uint32_t(CSceneStage&)> run;
        uint32_t sound; // what the screen must show, as 0xRRGGBB
    };
    const Scene scenes[] = {
        { "a fade to an empty back page, half way: green half faded toward black",
            [](CSceneStage& s) { return s.transitionToEmptyBackPage(CStage::TRANSITION_FADE); }, 0x008000 },
        { "a rule wipe to an empty back page, half way",
            [](CSceneStage& s) { return s.transitionToEmptyBackPage(CStage::TRANSITION_RULE); }, 0x008000 },
        { "a clipped composed group whose child was deleted shows the background",
            [](CSceneStage& s) { return s.groupAfterItsChildLeft(false, true); }, 0x202020 },
        { "a composed group whose child was hidden shows the background",
            [](CSceneStage& s) { return s.groupAfterItsChildLeft(true, false); }, 0x202020 },
        { "a moved layer's old place is cleared", [](CSceneStage& s) { return s.trailOfAMovedLayer(); }, 0x000000 },
        { "a moved layer's old place shows the opaque background",
            [](CSceneStage& s) { return s.trailOfAMovedLayer(1.0f); }, 0xff0000 },
        { "a moved layer's old place shows a half transparent background over black",
            [](CSceneStage& s) { return s.trailOfAMovedLayer(0.5f); }, 0x7f0000 },
    };
    for (const Scene& scene : scenes) {
        uint32_t software, gpu;
        {
            CSceneStage stage(CSceneStage::cpuRenderer());
            software = scene.run(stage);
        }
        {
            CSceneStage stage(renderer);
            gpu = scene.run(stage);
        }
        expectClose(software, gpu, std::string(scene.name) + " (as the software renderer)");
        expectClose(scene.sound, gpu, scene.name);
    }
}

// A colour written with its alpha: an opaque one is exactly its colour on the GPU as well; a partial
// alpha blends as on the CPU renderer, within the usual tolerance.
TEST_F(GpuStageTest, ColoursWithAlphaMatchTheSoftwareRendererAndOpaqueOnesAreExact)
{
    struct Case {
        uint32_t background, colour;
    };
    const Case cases[] = {
        { 0x000000, 0xFF203040 },
        { 0x000000, 0xFFFFFFFF },
        { 0xFFFFFF, 0xFF000000 },
        { 0x000000, 0x80203040 },
        { 0x204060, 0x40FFFFFF },
    };
    for (const Case& c : cases) {
        std::ostringstream what;
        what << std::hex << c.colour << " over " << c.background;
        uint32_t software, gpu;
        {
            CSceneStage stage(CSceneStage::cpuRenderer());
            software = stage.colourOver(c.background, c.colour, true);
        }
        {
            CSceneStage stage(renderer);
            gpu = stage.colourOver(c.background, c.colour, true);
        }
        expectClose(software, gpu, what.str());
        if (c.colour >> 24 == 0xFF) {
            EXPECT_EQ(gpu, c.colour & 0xFFFFFF) << what.str() << ": an opaque colour is exact";
        }
    }
}

TEST_F(GpuStageTest, AMovieBetweenItsFramesPresentsNothing)
{
    // A movie of 15 frames a second holds its frame through three of a 60 Hz loop's four frames.
    for (const bool composed : { false, true }) {
        SCOPED_TRACE(composed ? "the movie in a group composed through its own surface" : "the movie on the page");
        CSceneStage scene(renderer);
        scene.stage->root->setChild("0", scene.solid(CSceneStage::W, CSceneStage::H, 0x202020));
        auto picture = renderer->createSurface();
        picture->create(8, 8, ISurface::FORMAT_RGB32, 0);
        picture->beginCpuAccess();
        picture->fill(0xff000000u); // opaque, as the players write their frames
        auto layer = renderer->createLayer();
        layer->setSurface(picture);
        auto video = std::make_shared<CFrameCounterVideo>(picture);
        auto node = std::make_shared<CQuorvelLayer>(renderer, nullptr, layer, video);
        node->setLeft(4);
        node->setTop(4);
        if (composed) {
            auto group = std::make_shared<CQuorvelLayer>(renderer, scene.stage->surfaceManager);
            group->setIntermediateRender(true);
            scene.stage->root->setChild("g", group);
            scene.stage->root->setChild("g.mv", node);
        } else {
            scene.stage->root->setChild("mv", node);
        }
        scene.stage->flip();
        scene.frame();
        scene.frame();
        video->holds = true;
        const int swaps = window.swaps;
        for (int i = 0; i < 3; ++i)
            scene.frame();
        EXPECT_EQ(window.swaps, swaps) << "the movie's frame is still the same";
        video->holds = false;
        scene.frame();
        EXPECT_EQ(window.swaps, swaps + 1) << "the next movie frame";
        EXPECT_EQ(scene.pixel(6, 7) >> 8 & 0xff, video->greenAt(2, 3)) << "the next movie frame is on the screen";
    }
}

} // namespace
} // namespace quorvel
