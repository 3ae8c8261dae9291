// The stage's upscale pass on the GL renderer: the tree drawn at the game's size and scaled to the
// window, compared with the CPU renderer, which scales the tree itself as it draws.
#include "tests/render/GpuTestRenderer.h"
#include "tests/support/StageScenes.h"

#include "display/TweenRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quorvel {
namespace {

class StageUpscaleTest : public CGpuTest {
protected:
    void TearDown() override
    {
        clearTweens();
        CGpuTest::TearDown();
    }

    // The game's picture: red on the left half, blue on the right, a green bar at the top.
    static void drawScene(CSceneStage& scene)
    {
        const int w = CSceneStage::W, h = CSceneStage::H;
        scene.stage->root->setChild("0", scene.solid(w / 2, h, 0xff0000));
        scene.stage->root->setChild("1", scene.solid(w / 2, h, 0x0000ff, float(w / 2)));
        scene.stage->root->setChild("2", scene.solid(w, 4, 0x00ff00));
        scene.stage->flip();
        scene.frame();
    }

    static std::vector<uint32_t> capture(IGraphicsRenderer& renderer)
    {
        auto picture = std::make_shared<CSurface>();
        renderer.captureScreen(picture);
        return pixelsOf(*picture);
    }
};

TEST_F(StageUpscaleTest, TheUpscaledFrameMatchesTheCpuRenderersScaling)
{
    struct CSizeCase {
        int width;
        int height;
        const char* why;
    };
    const CSizeCase cases[] = {
        { CSceneStage::W * 2, CSceneStage::H * 2, "twice the game" },
        { CSceneStage::W * 3 / 2, CSceneStage::H * 3 / 2, "one and a half times" },
    };
    for (const CSizeCase& c : cases) {
        SCOPED_TRACE(c.why);
        window.width = c.width;
        window.height = c.height;
        ASSERT_TRUE(makeRenderer());
        std::vector<uint32_t> gpu;
        {
            CSceneStage scene(renderer);
            ASSERT_FALSE(scene.stage->setUpscaleSharpness(0.0f)) << "the pass is prepared";
            EXPECT_TRUE(scene.stage->isUpscaling());
            const TPoint<float> mapped = scene.stage->drawMatrix.transformPoint(3, 5);
            EXPECT_EQ(mapped.x, 3.0f) << "the tree is drawn at the game's size";
            EXPECT_EQ(mapped.y, 5.0f);
            drawScene(scene);
            gpu = capture(*renderer);
        }
        std::vector<uint32_t> cpu;
        {
            auto software = std::make_shared<CGdiRenderer>(
                [&](void*) { return std::make_unique<CMemoryFramePresenter>(c.width, c.height); });
            software->initialize(nullptr);
            CSceneStage scene(software);
            EXPECT_TRUE(scene.stage->setUpscaleSharpness(0.0f)) << "the CPU renderer has no pass";
            EXPECT_FALSE(scene.stage->isUpscaling());
            drawScene(scene);
            cpu = capture(*software);
        }
        ASSERT_EQ(gpu.size(), cpu.size());
        ASSERT_FALSE(gpu.empty());
        // Both captures have the same size; the width follows from the aspect ratio of the game.
        const int captureWidth = int(gpu.size()) == c.width * c.height ? c.width : CSceneStage::W;
        // Away from the edges between colours and the picture's border the two scalings agree; there
        // the sharpening and the filters differ by design (the CPU renderer leaves its outermost
        // window pixels unpainted at these scales).
        int compared = 0;
        for (size_t i = 0; i < gpu.size(); ++i) {
            const int x = int(i) % captureWidth, y = int(i) / captureWidth;
            const float sx = float(captureWidth) / CSceneStage::W;
            const float gx = (x + 0.5f) / sx, gy = (y + 0.5f) / sx;
            if (std::abs(gx - CSceneStage::W / 2) < 2 || std::abs(gy - 4) < 2 || gx < 1 || gy < 1
                || gx > CSceneStage::W - 1 || gy > CSceneStage::H - 1)
                continue;
            ++compared;
            for (int shift = 0; shift < 24; shift += 8)
                ASSERT_NEAR(int(gpu[i] >> shift & 0xff), int(cpu[i] >> shift & 0xff), 8)
                    << "at " << x << "," << y << std::hex << ": GPU " << gpu[i] << ", CPU " << cpu[i];
        }
        EXPECT_GT(compared, int(gpu.size()) / 2);
        const int middle = (c.height / 2) * captureWidth;
        EXPECT_EQ(gpu[size_t(middle + captureWidth / 4)] & 0xffffffu, 0xff0000u) << "red on the left";
        EXPECT_EQ(gpu[size_t(middle + captureWidth * 3 / 4)] & 0xffffffu, 0x0000ffu) << "blue on the right";
        renderer.reset();
    }
}

} // namespace
} // namespace quorvel
