// A page of 400 Japanese characters with ruby (the text layout benchmark's page) laid out and drawn
// onto a 1280 x 720 screen and presented, on each renderer: the CPU renderer into a window in memory,
// the GL renderer on Mesa's software rasterizer (LIBGL_ALWAYS_SOFTWARE=1) through the GL context of
// the tests, with the GL work finished before the clock stops. The glyphs are in the cache already,
// as in a game's steady state; every iteration builds the page anew, as a new page of a game does.
#include "core/Charset.h"
#include "core/FileFactory.h"
#include "platform/GlContext.h"
#include "platform/MemoryFramePresenter.h"
#include "render/GdiRenderer.h"
#include "render/gl/GpuRenderer.h"
#include "tests/support/GlTestContext.h"
#include "text/FontRenderer.h"
#include "text/FreeTypeFont.h"
#include "text/TextLayer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <filesystem>

namespace quorvel {
namespace {

const char* const GOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
enum { CPU = 0, GL = 1 };

// The shared test context, seen by the renderer as a window of the screen's size.
class CBenchGlContext : public IGlContext {
public:
    bool makeCurrent() override { return false; }
    bool isCurrent() override { return true; }
    void getDrawableSize(int& width, int& height) override
    {
        width = WIDTH;
        height = HEIGHT;
    }
    bool isMinimized() override { return false; }
    void restore() override { }
    bool setSwapInterval(int) override { return false; }
    void swapBuffers() override { }
};

std::shared_ptr<IGraphicsRenderer> makeRenderer(int kind)
{
    if (kind == CPU) {
        auto cpu = std::make_shared<CGdiRenderer>(
            [](void*) { return std::make_unique<CMemoryFramePresenter>(WIDTH, HEIGHT); });
        return cpu->initialize(nullptr) ? nullptr : cpu;
    }
    if (!CGlTestContext::acquire())
        return nullptr;
    auto gl = std::make_shared<CGpuRenderer>(
        [](void*, TGlContextFailure&) -> std::unique_ptr<IGlContext> { return std::make_unique<CBenchGlContext>(); });
    return gl->initialize(nullptr) ? nullptr : gl;
}

void BM_TextPage(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    state.SetLabel(kind == CPU ? "cpu" : "gl");
    if (!std::filesystem::exists(GOTHIC)) {
        state.SkipWithError("IPA Gothic is not installed");
        return;
    }
    currentCharset = CHARSET_UTF_8;
    std::shared_ptr<IGraphicsRenderer> renderer = makeRenderer(kind);
    if (!renderer) {
        state.SkipWithError("the renderer cannot start");
        return;
    }
    {
        auto font = std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>());
        auto fontRenderer = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>> { font }, renderer);
        CTextLayer layer(fontRenderer, renderer);
        layer.property.face = GOTHIC;
        layer.property.rubyface = GOTHIC;
        layer.property.width = 1200;
        layer.property.height = 700;
        layer.property.size = 24;
        layer.property.rubysize = 10;
        const char* const kanji[] = { "春夏秋冬", "東西南北", "山川草木", "日月星辰" };
        auto page = [&] {
            layer.clearPageNow();
            for (int i = 0; i < 100; ++i) {
                if (layer.addBlock(kanji[i % 4], "よみ") < 0)
                    state.SkipWithError("the page is too small for the text");
            }
            renderer->beginFrame();
            renderer->setRenderTarget(nullptr);
            renderer->setClearPending(IGraphicsRenderer::CLEAR_PENDING_SCREEN);
            layer.update(CMatrix2D(), 1.0f);
            layer.render(CMatrix2D(), 1.0f);
            layer.clearDirtyFlags();
            if (renderer->getClearPending() == IGraphicsRenderer::CLEAR_PENDING_SCREEN)
                renderer->clear();
            renderer->setClearPending(0);
            renderer->present();
            if (kind == GL)
                glFinish();
        };
        page(); // the glyphs go into the cache once
        for (auto _ : state)
            page();
        state.counters["chars"] = 400;
    }
}
BENCHMARK(BM_TextPage)->ArgName("renderer")->Arg(CPU)->Arg(GL)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorvel
