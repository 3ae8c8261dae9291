// The GPU renderer on the shared test context: start-up and its failures, the back buffer and its
// flip on present, targets and the viewport, clear, capture, frame pacing and device listeners.
#include "tests/render/GpuTestRenderer.h"

#include "render/ILayer.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using GpuRendererTest = CGpuTest;

// A picture whose pixels all differ, so a flipped or shifted copy shows.
std::vector<uint32_t> numbered(int w, int h)
{
    std::vector<uint32_t> pixels;
    // The index wraps through an unsigned multiply and its top 24 bits become the colour, the
    // alpha staying 0xFF. Pixel 0 is 0xFF000000 and pixel 1 is 0xFF9E3779, so neighbours differ
    // strongly and an exact comparison also proves that alpha survives.
    for (int i = 0; i < w * h; ++i)
        pixels.push_back(0xFF000000u | uint32_t(i * 2654435761u >> 8));
    return pixels;
}

// Each case puts its window into the fixture and builds a new renderer on it. makeRenderer turns a
// true result of initialize into a null renderer, so null stands for failure in the checks below.
TEST_F(GpuRendererTest, InitializeFollowsTheWindowOrFailsAsTheStageExpects)
{
    struct Case {
        const char* name;
        TTestWindow window;
        bool fails;
        int width, height;
        const char* box; // the message shown, empty for none
    };
    TTestWindow plain;
    TTestWindow minimized;
    minimized.minimized = true;
    minimized.restoredWidth = 40;
    minimized.restoredHeight = 30;
    // Copied after minimized has its fields set, so this window is minimised as well. Restoring it
    // gives 0 x 30, and one zero side is enough to count as empty.
    TTestWindow staysEmpty = minimized;
    staysEmpty.restoredWidth = 0;
    TTestWindow empty;
    // Not minimised, so nothing is restored and the drawable size is reported as 0 x 48.
    empty.width = 0;
    TTestWindow noContext;
    // The context factory then returns null with error code 0, which is the 0x00000000 in the
    // expected message.
    noContext.failContext = true;
    const Case cases[] = {
        { "client area", plain, false, 64, 48, "" },
        { "minimised: restored first", minimized, false, 40, 30, "" },
        { "minimised and still empty: silent", staysEmpty, true, 0, 0, "" },
        { "empty client area: silent", empty, true, 0, 0, "" },
        { "no context", noContext, true, 0, 0, "Error: SDL_GL_CreateContext(window) failed. (0x00000000)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // A fresh copy for each case, because restore() writes the restored size and the minimised
        // state back into the fixture's window.
        window = c.window;
        makeRenderer();
        EXPECT_EQ(renderer == nullptr, c.fails);
        if (*c.box) {
            // Fatal on purpose: with no box recorded, reading boxes[0] would be out of range.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], c.box);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        if (renderer) {
            EXPECT_EQ(renderer->getWidth(), c.width);
            EXPECT_EQ(renderer->getHeight(), c.height);
            EXPECT_EQ(renderer->getFeatureLevel(), 0xB000);
            EXPECT_EQ(renderer->getRenderTarget(), nullptr);
        }
    }
}

TEST_F(GpuRendererTest, ViewportAndTargetSizeFollowTheTarget)
{
    ASSERT_TRUE(makeRenderer());
    auto target = renderer->createSurface();
    // create returns true on failure, as initialize, resizeBuffers and the upscaling calls do, so
    // success is asserted as false.
    ASSERT_FALSE(target->create(20, 10, ISurface::FORMAT_ARGB32, ISurface::FLAG_RENDER_TARGET));
    GLint viewport[4];

    renderer->beginFrame();
    // Without a target the size is that of the back buffer, which initialize took from the default
    // 64 x 48 window.
    EXPECT_EQ(renderer->getTargetWidth(), 64);
    renderer->setRenderTarget(target.get());
    EXPECT_EQ(renderer->getTargetWidth(), 20);
    EXPECT_EQ(renderer->getTargetHeight(), 10);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 20);
    EXPECT_EQ(viewport[3], 10);

    // A layer of the target's size covers exactly the target, so the quad used the target's size.
    auto layer = renderer->createLayer();
    // 200 pixels are 20 x 10. Had the quad been scaled for the 64 x 48 back buffer, it would cover
    // only 20/64 of the target's width, about 6 of its 20 columns, and the loop below would meet
    // unpainted pixels.
    layer->setSurface(makePicture(20, 10, ISurface::FORMAT_RGB32, std::vector<uint32_t>(200, 0xFF336699u)));
    layer->render(CMatrix2D(), 1.0f);
    for (uint32_t pixel : pixelsOf(*target))
        ASSERT_EQ(pixel, 0xFF336699u);

    // A null target means the back buffer again, and the viewport has to return with it, or later
    // draws would be squeezed into 20 x 10.
    renderer->setRenderTarget(nullptr);
    EXPECT_EQ(renderer->getTargetWidth(), 64);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 48);
}

TEST_F(GpuRendererTest, CaptureHoldsTheFrameTopDownAndPresentFlipsItForTheWindow)
{
    // The size must be in place before makeRenderer, since initialize reads it to size the back
    // buffer.
    window.width = 8;
    window.height = 6;
    ASSERT_TRUE(makeRenderer());
    const std::vector<uint32_t> picture = numbered(8, 6);
    renderer->beginFrame();
    auto layer = renderer->createLayer();
    layer->setSurface(makePicture(8, 6, ISurface::FORMAT_RGB32, picture));
    layer->render(CMatrix2D(), 1.0f);

    // Capture re-creates whatever it is given as RGB32 of the back buffer's size.
    auto capture = renderer->createSurface();
    // Size, format and contents all differ from what the capture must become, so anything left
    // over from this create would show.
    capture->create(3, 3, ISurface::FORMAT_GRAY8, 0);
    renderer->captureScreen(capture);
    EXPECT_EQ(capture->getFormat(), ISurface::FORMAT_RGB32);
    EXPECT_EQ(capture->getWidth(), 8);
    EXPECT_EQ(capture->getHeight(), 6);
    EXPECT_EQ(pixelsOf(*capture), picture);

    renderer->present();
    EXPECT_EQ(window.swaps, 1);
    // The window's framebuffer counts rows from the bottom: the picture's top row is its last.
    std::vector<uint32_t> shown(8 * 6);
    // Framebuffer 0 is the window's own. The fake swapBuffers only counts, so what present drew is
    // still there to read; after a real swap the back buffer's contents would be undefined.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // BGRA bytes read as a little-endian 32-bit word give 0xAARRGGBB, the layout of picture.
    glReadPixels(0, 0, 8, 6, GL_BGRA, GL_UNSIGNED_BYTE, shown.data());
    // Row y of the picture is row 5 - y of the read-back: the top row, y = 0, starts at shown[40].
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(shown[size_t((5 - y) * 8 + x)], picture[size_t(y * 8 + x)]) << x << "," << y;
}

TEST_F(GpuRendererTest, ClearEmptiesTheCurrentTargetToTransparentBlack)
{
    ASSERT_TRUE(makeRenderer());
    renderer->beginFrame();
    auto target = renderer->createSurface();
    target->create(4, 4, ISurface::FORMAT_ARGB32, ISurface::FLAG_RENDER_TARGET);
    auto layer = renderer->createLayer();
    layer->setSurface(makePicture(4, 4, ISurface::FORMAT_ARGB32, std::vector<uint32_t>(16, 0x80FF0000u)));

    // Drawn first so that the clear has something to remove from the back buffer.
    layer->render(CMatrix2D(), 1.0f);
    renderer->clear();
    for (uint32_t pixel : screen())
        ASSERT_EQ(pixel, 0u) << "the back buffer is cleared to transparent black";

    renderer->setRenderTarget(target.get());
    layer->render(CMatrix2D(), 1.0f);
    // On a blank target the half transparent red arrives unchanged: its colour is not scaled by
    // its alpha.
    EXPECT_EQ(pixelsOf(*target)[0], 0x80FF0000u);
    renderer->clear();
    EXPECT_EQ(pixelsOf(*target)[0], 0u);

    // With clear pending, the first layer drawn clears the target and the flag; later ones blend.
    auto half = renderer->createLayer();
    half->setSurface(makePicture(2, 2, ISurface::FORMAT_ARGB32, std::vector<uint32_t>(4, 0xFF0000FFu)));
    // Fills the whole target again. After the clear above, pixel 15 would be zero anyway, and the
    // pending clear could not be told from no clear at all.
    layer->render(CMatrix2D(), 1.0f);
    renderer->setClearPending(1);
    half->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(renderer->getClearPending(), 0);
    // The 2 x 2 layer covers indices 0, 1, 4 and 5 of the 4 x 4 target; index 15 is the opposite
    // corner, which only the clear can have changed.
    const std::vector<uint32_t> after = pixelsOf(*target);
    EXPECT_EQ(after[0], 0xFF0000FFu);
    EXPECT_EQ(after[15], 0u) << "outside the first layer the target was cleared";
    layer->render(CMatrix2D(), 1.0f);
    EXPECT_NE(pixelsOf(*target)[15], 0u) << "the second layer draws over what is there";
}

TEST_F(GpuRendererTest, TellsWhetherSwapsWaitForTheDisplay)
{
    // Time moves only where the test adds to it, so the result does not depend on the machine's
    // speed. Declared before scoped, the clock is destroyed after it.
    CFakeClock clock;
    CScopedClock scoped(clock);
    struct Case {
        const char* name;
        bool refused;
        uint32_t frameMs; // how long each frame takes, swap included
        bool waits;
    };
    const Case cases[] = {
        { "interval refused", true, 16, false },
        { "swaps come round faster than a display", false, 1, false },
        { "swaps wait for the display", false, 16, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window = TTestWindow();
        window.refusesSwapInterval = c.refused;
        ASSERT_TRUE(makeRenderer());
        // Forty frames last 640 ms of fake time at 16 ms each, a rate of about 62 a second, but
        // only 40 ms at 1 ms each, a rate no ordinary display reaches.
        for (int frame = 0; frame < 40; ++frame) {
            renderer->beginFrame();
            renderer->present();
            clock.now += c.frameMs;
        }
        EXPECT_EQ(renderer->swapsWaitForDisplay(), c.waits);
        // Once seen, fast swaps are remembered even when the loop's pacing slows them down.
        for (int frame = 0; frame < 40; ++frame) {
            // Now 17 ms pass between swaps in every case. Judged on these frames alone, the 1 ms
            // case would look like waiting, so its false must come from what was seen before.
            renderer->present();
            clock.now += 17;
        }
        EXPECT_EQ(renderer->swapsWaitForDisplay(), c.waits);
    }
}

TEST_F(GpuRendererTest, DeviceListenersKeepOnePerOwnerAndHearFalseThenTrue)
{
    ASSERT_TRUE(makeRenderer());
    std::vector<std::string> heard;
    // Only the addresses matter, as keys; the values are never read.
    int owners[2];
    renderer->addDeviceListener(&owners[0], [&](bool restored) { heard.push_back(restored ? "old:true" : "old:false"); });
    // Same owner as the line before, so this listener replaces the first one and no "old:" entry
    // may be heard.
    renderer->addDeviceListener(&owners[0], [&](bool restored) { heard.push_back(restored ? "a:true" : "a:false"); });
    renderer->addDeviceListener(&owners[1], [&](bool restored) { heard.push_back(restored ? "b:true" : "b:false"); });
    renderer->removeDeviceListener(&heard); // never registered: nothing happens

    // A render target the renderer made is rebuilt at the same size, format and flags.
    renderer->beginFrame();
    // getFramebuffer belongs to CGpuSurface, not to ISurface. The unchecked cast holds because
    // this renderer creates its surfaces as that class.
    auto target = std::static_pointer_cast<CGpuSurface>(renderer->createSurface());
    target->create(6, 5, ISurface::FORMAT_ARGB32, ISurface::FLAG_RENDER_TARGET);
    ASSERT_NE(target->getFramebuffer(), 0u);

    renderer->notifyDeviceReset();
    // Both owners hear false before either hears true: everyone lets go before anyone rebuilds.
    std::vector<std::string> expected = { "a:false", "b:false", "a:true", "b:true" };
    if (&owners[1] < &owners[0])
        expected = { "b:false", "a:false", "b:true", "a:true" };
    EXPECT_EQ(heard, expected);
    EXPECT_NE(target->getFramebuffer(), 0u);
    EXPECT_EQ(target->getWidth(), 6);
    EXPECT_EQ(target->getHeight(), 5);
    EXPECT_EQ(target->getFlags(), unsigned(ISurface::FLAG_RENDER_TARGET));

    // The listeners refer to the local heard, while the renderer lives until TearDown, so they are
    // removed before this function ends.
    renderer->removeDeviceListener(&owners[0]);
    renderer->removeDeviceListener(&owners[1]);
    heard.clear();
    renderer->notifyDeviceReset();
    EXPECT_TRUE(heard.empty());
}

TEST_F(GpuRendererTest, ResizeBuffersFollowsTheWindow)
{
    ASSERT_TRUE(makeRenderer());
    window.width = 50;
    window.height = 20;
    EXPECT_FALSE(renderer->resizeBuffers());
    EXPECT_EQ(renderer->getWidth(), 50);
    EXPECT_EQ(renderer->getHeight(), 20);
    // The fake now reports a drawable size of 0 x 0. resizeBuffers must still succeed and ignore
    // that size.
    window.minimized = true;
    EXPECT_FALSE(renderer->resizeBuffers());
    EXPECT_EQ(renderer->getWidth(), 50) << "a minimised window keeps the frame it had";
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// Adds painted surfaces to the GPU fixture, so that the upscaling pass has a known source colour
// and targets whose change can be seen.
class GpuUpscaleTest : public CGpuTest {
protected:
    // A render target the pass can write, filled with one colour through a layer.
    std::shared_ptr<ISurface> upscaleSurface(int w, int h, uint32_t colour, unsigned flags)
    {
        auto surface = renderer->createSurface();
        surface->create(w, h, ISurface::FORMAT_RGB32, flags);
        // The renderer is handed a plain pointer, which does not own the surface. The target is
        // therefore set back to null before returning, which also sends the caller's next draw to
        // the back buffer.
        renderer->setRenderTarget(surface.get());
        auto layer = renderer->createLayer();
        layer->setSurface(makePicture(w, h, ISurface::FORMAT_RGB32, std::vector<uint32_t>(size_t(w * h), colour)));
        layer->render(CMatrix2D(), 1.0f);
        renderer->setRenderTarget(nullptr);
        return surface;
    }

    // Render target so that a layer can paint the surface, unordered access so that the pass can
    // write it; with the first flag alone upscaleNis refuses the target.
    static constexpr unsigned BOTH = ISurface::FLAG_RENDER_TARGET | ISurface::FLAG_UNORDERED_ACCESS;
};

TEST_F(GpuUpscaleTest, StepsOfAtMostTwiceThroughIntermediatesKeptBySize)
{
    ASSERT_TRUE(makeRenderer());
    renderer->beginFrame();
    // The caller owns the intermediates and passes the same map each time, which is what lets a
    // later call find them by size.
    std::unordered_map<TSize<int>, std::shared_ptr<ISurface>> intermediates;
    auto source = upscaleSurface(8, 6, 0xFF3080C0u, BOTH);
    auto target = upscaleSurface(24, 18, 0u, BOTH);
    EXPECT_TRUE(renderer->upscaleNis(target, source, intermediates, 0.5f)) << "before initNis nothing runs";

    ASSERT_FALSE(renderer->initNis());
    EXPECT_FALSE(renderer->initNis()) << "already ready";

    // A ratio of 3: 8 x 6 to 16 x 12 into an intermediate, then 1.5x into the target.
    EXPECT_FALSE(renderer->upscaleNis(target, source, intermediates, 0.5f));
    ASSERT_EQ(intermediates.size(), 1u);
    const auto step = intermediates.begin();
    EXPECT_EQ(step->first, TSize<int>(16, 12));
    EXPECT_EQ(step->second->getFlags(), BOTH);
    // Holding a reference keeps this surface alive, so a replacement could not reuse its address
    // and pass the comparison below.
    const std::shared_ptr<ISurface> made = step->second;
    // The target started as zero, so this colour can only come from the pass. A flat source has no
    // edges to sharpen, which leaves a rounding tolerance of 2; red and blue differ widely, so
    // swapped channels would fail.
    for (uint32_t pixel : pixelsOf(*target)) {
        ASSERT_NEAR(int(pixel >> 16 & 0xFF), 0x30, 2);
        ASSERT_NEAR(int(pixel & 0xFF), 0xC0, 2);
    }
    EXPECT_FALSE(renderer->upscaleNis(target, source, intermediates, 0.5f));
    EXPECT_EQ(intermediates.at(TSize<int>(16, 12)), made) << "the next frame reuses the intermediate";

    // A smaller target, or one the pass may not write, is left alone.
    auto smaller = upscaleSurface(4, 3, 0xFF000000u, BOTH);
    EXPECT_TRUE(renderer->upscaleNis(smaller, source, intermediates, 0.5f));
    EXPECT_EQ(pixelsOf(*smaller)[0], 0xFF000000u);
    // 12 x 9 is 1.5 times the source, an acceptable ratio, so the missing flag is the only reason
    // for the refusal.
    auto plain = upscaleSurface(12, 9, 0xFF000000u, ISurface::FLAG_RENDER_TARGET);
    EXPECT_TRUE(renderer->upscaleNis(plain, source, intermediates, 0.5f));
    EXPECT_EQ(pixelsOf(*plain)[0], 0xFF000000u);
}

} // namespace
} // namespace quorvel
