/*
 * Drives the GDI renderer through initialize, fill, capture and present, first against a fake
 * window that logs what it is shown, then against a real SDL window on the dummy driver.
 * RendererWithFake hands the renderer a factory and keeps a raw pointer to the presenter it makes,
 * so the tests read that pointer after initialize. The results of initialize, presentRegion and
 * readBack are failure flags, where false means success. getClientSize goes the other way and
 * returns true along with the size.
 */
#include "render/GdiRenderer.h"

#include "platform/FramePresenter.h"
#include "render/ILayer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// A window of a given client size that records what was shown.
class CFakePresenter : public IFramePresenter {
public:
    struct Shown {
        int x, y, w, h;
        uint32_t firstPixel;
    };
    int width = 640;
    int height = 480;
    bool minimized = false;
    // The client size that restore() switches to. Left at 0, restoring clears the minimized flag
    // but the window stays empty.
    int restoredWidth = 0;
    int restoredHeight = 0;
    std::vector<Shown> shown;

    // Succeeds even when a side is 0, so an empty window reaches the renderer as a size to judge
    // and not as a failed call.
    bool getClientSize(int& w, int& h) override
    {
        w = width;
        h = height;
        return true;
    }
    bool isMinimized() override { return minimized; }
    void restore() override
    {
        minimized = false;
        width = restoredWidth;
        height = restoredHeight;
    }
    // Logs the rectangle and the pixel at its top left corner, then returns false for success. The
    // pixel is copied out with memcpy because a byte pointer need not be aligned for a uint32_t.
    bool present(const uint8_t* firstPixel, int, int x, int y, int w, int h) override
    {
        uint32_t pixel;
        std::memcpy(&pixel, firstPixel, 4);
        shown.push_back({ x, y, w, h, pixel });
        return false;
    }
    bool readBack(uint8_t*, int, int, int) override { return true; }
};

// The factory lambda captures this, so the object must stay where it was built for as long as the
// renderer may call it. The renderer receives the presenter as a unique_ptr; fake merely borrows
// it and must not be used after the presenter is gone.
struct RendererWithFake {
    CFakePresenter* fake = nullptr;
    std::shared_ptr<CGdiRenderer> renderer;

    explicit RendererWithFake(const std::function<void(CFakePresenter&)>& setup = nullptr)
    {
        renderer = std::make_shared<CGdiRenderer>([this, setup](void*) {
            auto presenter = std::make_unique<CFakePresenter>();
            fake = presenter.get();
            // Setup runs before the presenter is handed over, so the renderer's first size query
            // already sees the sizes of the test.
            if (setup)
                setup(*presenter);
            return presenter;
        });
    }
};

TEST(GdiRendererTest, BackBufferIsTheClientAreaAndTheDefaultTarget)
{
    RendererWithFake r;
    ASSERT_FALSE(r.renderer->initialize(nullptr));
    EXPECT_EQ(r.renderer->getWidth(), 640);
    EXPECT_EQ(r.renderer->getHeight(), 480);
    EXPECT_EQ(r.renderer->getFormat(), ISurface::FORMAT_RGB32);
    // 640 pixels of 4 bytes each, with no padding at the end of a row.
    EXPECT_EQ(r.renderer->getPitch(), 2560);
    EXPECT_EQ(r.renderer->getRenderTarget(), static_cast<ISurface*>(r.renderer.get()));

    CSurface offscreen;
    offscreen.create(4, 4, ISurface::FORMAT_ARGB32, 0);
    offscreen.fill(0x11223344);
    r.renderer->fill(0xAABBCCDD);
    r.renderer->setRenderTarget(&offscreen);
    EXPECT_EQ(r.renderer->getRenderTarget(), &offscreen);
    r.renderer->clear();
    EXPECT_EQ(r.renderer->getPixel({ 5, 5 }), 0u) << "clear always clears the back buffer";
    EXPECT_EQ(offscreen.getPixel({ 1, 1 }), 0x11223344u) << "not the current target";
    r.renderer->setRenderTarget(nullptr);
    EXPECT_EQ(r.renderer->getRenderTarget(), static_cast<ISurface*>(r.renderer.get()));

    EXPECT_EQ(r.renderer->compileShader("any", "float4 main() : SV_Target { return 0; }"), "");
    EXPECT_NE(r.renderer->createLayer(), nullptr);
    EXPECT_EQ(r.renderer->createSurface()->getFormat(), ISurface::FORMAT_ARGB32);
}

TEST(GdiRendererTest, EmptyClientAreasFailUnlessRestoringHelps)
{
    // One zero side is enough to fail: the height is still 480. The window is not minimized
    // either.
    RendererWithFake empty([](CFakePresenter& p) { p.width = 0; });
    EXPECT_TRUE(empty.renderer->initialize(nullptr));

    RendererWithFake minimized([](CFakePresenter& p) {
        p.width = p.height = 0;
        p.minimized = true;
        p.restoredWidth = 320;
        p.restoredHeight = 200;
    });
    ASSERT_FALSE(minimized.renderer->initialize(nullptr));
    EXPECT_EQ(minimized.renderer->getWidth(), 320);

    RendererWithFake stillEmpty([](CFakePresenter& p) {
        p.width = p.height = 0;
        p.minimized = true;
    });
    EXPECT_TRUE(stillEmpty.renderer->initialize(nullptr));
    EXPECT_EQ(stillEmpty.renderer->getWidth(), 0);
}

TEST(GdiRendererTest, CaptureCopiesEveryByteAndPresentRegionClips)
{
    RendererWithFake r;
    ASSERT_FALSE(r.renderer->initialize(nullptr));
    r.renderer->fill(0x7F102030);
    auto capture = std::make_shared<CSurface>();
    // Starts with another size and format than the screen, to show that captureScreen replaces
    // both.
    capture->create(2, 2, ISurface::FORMAT_GRAY8, 0);
    r.renderer->captureScreen(capture);
    EXPECT_EQ(capture->getFormat(), ISurface::FORMAT_RGB32);
    EXPECT_EQ(capture->getWidth(), 640);
    EXPECT_EQ(capture->getPixel({ 639, 479 }), 0x7F102030u) << "the fourth byte is copied too";

    EXPECT_TRUE(r.renderer->presentRegion(TRect<int>(700, 0, 10, 10), TRect<int>(700, 0, 10, 10)));
    EXPECT_TRUE(r.fake->shown.empty()) << "a rectangle wholly outside shows nothing";
    // The right edge 630 + 20 = 650 is cut at 640 and the bottom edge 470 + 20 = 490 at 480, which
    // leaves 10 by 10.
    EXPECT_FALSE(r.renderer->presentRegion(TRect<int>(630, 470, 20, 20), TRect<int>(630, 470, 20, 20)));
    ASSERT_EQ(r.fake->shown.size(), 1u);
    EXPECT_EQ(r.fake->shown[0].x, 630);
    EXPECT_EQ(r.fake->shown[0].w, 10);
    EXPECT_EQ(r.fake->shown[0].h, 10);

    r.renderer->present();
    ASSERT_EQ(r.fake->shown.size(), 2u);
    EXPECT_EQ(r.fake->shown[1].w, 640);
    EXPECT_EQ(r.fake->shown[1].h, 480);
}

// The real presenter on SDL's headless drivers (no display server): what was drawn is what the
// window shows.
TEST(GdiRendererTest, PresentsToARealWindow)
{
    // The offscreen driver is exercised by the whole-program tests; here it would load and unload the
    // system's GL libraries, whose own allocations the leak checker then cannot attribute.
    for (const char* driver : { "dummy" }) {
        SCOPED_TRACE(driver);
        // Must come before SDL_Init, which picks the driver. The override priority lets it win
        // over a driver set in the environment.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_Window* window = SDL_CreateWindow("test", 0, 0, 160, 90, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        {
            // The inner scope releases the renderer before its window is destroyed and SDL shuts
            // down.
            auto renderer = std::make_shared<CGdiRenderer>();
            ASSERT_FALSE(renderer->initialize(window));
            ASSERT_EQ(renderer->getWidth(), 160);
            renderer->fill(0xFF0000FF);
            // The bytes are blue, green, red and a fourth, so this is a green block on blue. The
            // literal starts with a zero byte, hence a copy by length.
            for (int y = 10; y < 20; ++y)
                for (int x = 100; x < 110; ++x)
                    std::memcpy(renderer->getRow(y) + x * 4, "\x00\xFF\x00\xFF", 4);
            renderer->present();

            std::vector<uint32_t> shown(160 * 90);
            ASSERT_FALSE(renderer->getPresenter()->readBack(reinterpret_cast<uint8_t*>(shown.data()), 160 * 4, 160, 90));
            // The mask drops the fourth byte, so just the colour is compared. Pixel (5, 5) lies
            // outside the green block and (105, 15) inside it.
            EXPECT_EQ(shown[5 * 160 + 5] & 0xFFFFFF, 0x0000FFu);
            EXPECT_EQ(shown[15 * 160 + 105] & 0xFFFFFF, 0x00FF00u);
        }
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
}

} // namespace
} // namespace quorvel
