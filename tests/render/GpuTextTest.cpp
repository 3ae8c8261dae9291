// A text page on the GPU renderer, whose glyphs are drawn in batches, against the same page on the
// software renderer: within 2 per channel and blend, the tolerance of an unmoved blended layer, where
// neighbouring glyphs overlap and a pixel is blended twice, 4. The page mixes
// what splits a batch (a second opacity, an adding highlight) with what does not (a second colour on
// the same atlas page), and its glyphs overlap, so that a batch drawn out of order shows.
#include "tests/render/GpuTestRenderer.h"

#include "platform/MemoryFramePresenter.h"
#include "render/GdiRenderer.h"
#include "render/Surface.h"
#include "tests/support/BoxGlyphFont.h"
#include "text/FontRenderer.h"
#include "text/FontState.h"
#include "text/TextLayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace quorvel {
namespace {

constexpr int W = 64;
constexpr int H = 48;

class GpuTextTest : public CGpuTest {
protected:
    // The page drawn over a patterned background and presented; the screen's pixels, 0xAARRGGBB.
    static std::vector<uint32_t> drawPage(IGraphicsRenderer& renderer, const std::function<std::vector<uint32_t>()>& read)
    {
        std::shared_ptr<IGraphicsRenderer> shared(&renderer, [](IGraphicsRenderer*) { });
        auto background = renderer.createSurface();
        background->create(W, H, ISurface::FORMAT_RGB32, 0);
        background->beginCpuAccess();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint32_t pixel = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x40;
                std::memcpy(background->getRow(y) + x * 4, &pixel, 4);
            }
        auto backgroundLayer = renderer.createLayer();
        backgroundLayer->setSurface(background);

        auto boxes = std::vector<std::shared_ptr<CFont>> { std::make_shared<CBoxGlyphFont>() };
        CTextLayer text(std::make_shared<CFontRenderer>(boxes, shared), shared);
        text.property.size = 8;
        text.property.width = W;
        text.property.height = H;
        text.property.kerning = -2; // neighbours overlap by two columns
        text.property.color = 0xFF3080;
        text.addText("ABCDEFGH");
        text.property.color = 0x20C0FF;
        text.addText("IJKL");
        text.property.alpha = 0.5f;
        text.addText("MNOP");
        text.property.alpha = 1.0f;
        text.property.layermode = ILayer::LAYER_MODE_ADD;
        text.addText("QRST");

        renderer.beginFrame();
        renderer.setRenderTarget(nullptr);
        renderer.setClearPending(IGraphicsRenderer::CLEAR_PENDING_SCREEN);
        backgroundLayer->render(CMatrix2D(), 1.0f);
        text.update(CMatrix2D(), 1.0f);
        text.render(CMatrix2D(), 1.0f);
        renderer.setClearPending(0);
        renderer.present();
        return read();
    }
};

TEST_F(GpuTextTest, APageDrawnInBatchesMatchesTheSoftwareRenderer)
{
    window.width = W;
    window.height = H;
    ASSERT_TRUE(makeRenderer());
    auto software = std::make_shared<CGdiRenderer>([](void*) { return std::make_unique<CMemoryFramePresenter>(W, H); });
    ASSERT_FALSE(software->initialize(nullptr));

    // The glyph atlases are process-wide: each renderer gets pages of its own kind.
    CFontState::instance().reset();
    const std::vector<uint32_t> expected = drawPage(*software, [&] { return pixelsOf(*software); });
    CFontState::instance().reset();
    const std::vector<uint32_t> actual = drawPage(*renderer, [&] { return screen(); });
    CFontState::instance().reset();
    ASSERT_EQ(expected.size(), actual.size());
    int worst = 0;
    size_t worstAt = 0;
    int glyphPixels = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int diff = std::abs(int(expected[i] >> shift & 0xFF) - int(actual[i] >> shift & 0xFF));
            if (diff > worst) {
                worst = diff;
                worstAt = i;
            }
        }
        const int x = int(i) % W, y = int(i) / W;
        const uint32_t backgroundPixel = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x40;
        if ((expected[i] & 0xFFFFFF) != (backgroundPixel & 0xFFFFFF))
            ++glyphPixels;
    }
    EXPECT_GT(glyphPixels, 100) << "the page shows its glyphs";
    EXPECT_LE(worst, 4) << "at " << worstAt % W << "," << worstAt / W << " software " << std::hex << expected[worstAt]
                        << ", GPU " << actual[worstAt];
}

} // namespace
} // namespace quorvel
