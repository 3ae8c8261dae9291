// The stage's frame-to-frame scenes on the GL renderer against the CPU renderer, whose pictures are
// the reference: a transition to an empty back page, an emptied composed group, a moved layer.
#include "tests/render/GpuTestRenderer.h"
#include "tests/support/StageScenes.h"

#include "display/TweenRegistry.h"

#include <gtest/gtest.h>

#include <functional>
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

} // namespace
} // namespace quorvel
