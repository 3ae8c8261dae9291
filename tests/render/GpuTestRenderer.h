// A GPU renderer for tests, drawing through the process's shared test context: the window's part
// (its client size, minimised state, swap interval, swaps) is played by a fake the test controls.
#pragma once

#include "platform/GlContext.h"
#include "platform/MessageBox.h"
#include "render/ILayer.h"
#include "render/gl/GpuRenderer.h"
#include "render/gl/GpuSurface.h"
#include "tests/support/GlTestContext.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

// What the fake window reports and records.
struct TTestWindow {
    int width = 64;
    int height = 48;
    bool minimized = false;
    int restoredWidth = 0;
    int restoredHeight = 0;
    bool refusesSwapInterval = false;
    int swaps = 0;
    bool failContext = false;
};

class CTestGlContext : public IGlContext {
public:
    explicit CTestGlContext(TTestWindow& fake)
        : window(fake)
    {
    }
    bool makeCurrent() override { return false; }
    bool isCurrent() override { return true; }
    void getDrawableSize(int& width, int& height) override
    {
        width = window.minimized ? 0 : window.width;
        height = window.minimized ? 0 : window.height;
    }
    bool isMinimized() override { return window.minimized; }
    void restore() override
    {
        window.minimized = false;
        window.width = window.restoredWidth;
        window.height = window.restoredHeight;
    }
    bool setSwapInterval(int) override { return window.refusesSwapInterval; }
    void swapBuffers() override { ++window.swaps; }

private:
    TTestWindow& window;
};

// A fixture with a GPU renderer on the shared context and every message box recorded.
class CGpuTest : public CGlTest {
protected:
    void SetUp() override
    {
        CGlTest::SetUp();
        if (IsSkipped())
            return;
        setMessageBoxSink([this](HWND, const std::string& text, const std::string& caption, UINT) {
            boxes.push_back(caption + ": " + text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        renderer.reset();
        setMessageBoxSink(nullptr);
    }

    // A renderer on the fake window; null when initialize failed.
    std::shared_ptr<CGpuRenderer> makeRenderer()
    {
        renderer = std::make_shared<CGpuRenderer>([this](void*, TGlContextFailure& failure) -> std::unique_ptr<IGlContext> {
            if (window.failContext) {
                failure = { "SDL_GL_CreateContext(window)", 0, "refused by the test" };
                return nullptr;
            }
            return std::make_unique<CTestGlContext>(window);
        });
        if (renderer->initialize(&window))
            renderer.reset();
        return renderer;
    }

    // A surface of the renderer with pixels given as 0xAARRGGBB, row 0 on top.
    std::shared_ptr<CGpuSurface> makePicture(int w, int h, int format, const std::vector<uint32_t>& pixels,
        unsigned flags = 0)
    {
        auto surface = std::static_pointer_cast<CGpuSurface>(renderer->createSurface());
        surface->create(w, h, format, flags);
        surface->beginCpuAccess();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t value = pixels[size_t(y * w + x)];
                if (format == ISurface::FORMAT_GRAY8)
                    surface->getRow(y)[x] = uint8_t(value);
                else
                    std::memcpy(surface->getRow(y) + x * 4, &value, 4);
            }
        }
        return surface;
    }

    // The back buffer (or any surface) as read by captureScreen / beginCpuAccess, 0xAARRGGBB.
    static std::vector<uint32_t> pixelsOf(ISurface& surface)
    {
        surface.beginCpuAccess();
        std::vector<uint32_t> out;
        for (int y = 0; y < surface.getHeight(); ++y)
            for (int x = 0; x < surface.getWidth(); ++x)
                out.push_back(surface.getPixel(TPoint<int>(x, y)));
        return out;
    }

    std::vector<uint32_t> screen()
    {
        auto capture = std::make_shared<CSurface>();
        renderer->captureScreen(capture);
        return pixelsOf(*capture);
    }

    TTestWindow window;
    std::shared_ptr<CGpuRenderer> renderer;
    std::vector<std::string> boxes;
};

} // namespace quorvel
