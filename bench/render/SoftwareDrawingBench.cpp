// The software compositing paths of one 1280x720 frame, beside memcpy of the same bytes so that
// each figure can be read as a fraction of the machine's copy bandwidth in the same run.
#include "render/Blit.h"
#include "render/IGraphicsRenderer.h"
#include "render/Layer.h"
#include "render/Surface.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace quorvel {
namespace {

constexpr int W = 1280, H = 720;
constexpr int64_t FRAME_BYTES = int64_t(W) * H * 4;

std::shared_ptr<CSurface> noisePicture(int format, unsigned seed)
{
    auto s = std::make_shared<CSurface>();
    s->create(W, H, format, 0);
    std::mt19937 rng(seed);
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->getRow(y));
        for (int x = 0; x < W; ++x)
            row[x] = rng();
    }
    return s;
}

const SBlitRegion WHOLE { 0, 0, 0, 0, W, H, true };

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> from(FRAME_BYTES, 1), to(FRAME_BYTES, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size_t(FRAME_BYTES));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FRAME_BYTES);
}
BENCHMARK(BM_Memcpy);

void BM_OpaqueCopy(benchmark::State& state)
{
    auto screen = noisePicture(ISurface::FORMAT_RGB32, 1);
    auto layer = noisePicture(ISurface::FORMAT_RGB32, 2);
    for (auto _ : state) {
        blitCopy(*screen, *layer, WHOLE);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FRAME_BYTES);
}
BENCHMARK(BM_OpaqueCopy);

// An ARGB layer with every alpha value onto the opaque screen.
void BM_AlphaBlend(benchmark::State& state)
{
    auto screen = noisePicture(ISurface::FORMAT_RGB32, 1);
    auto layer = noisePicture(ISurface::FORMAT_ARGB32, 3);
    for (auto _ : state) {
        blitNormalArgbToRgb(*screen, *layer, WHOLE);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FRAME_BYTES);
}
BENCHMARK(BM_AlphaBlend);

void BM_AlphaBlendScalar(benchmark::State& state)
{
    auto screen = noisePicture(ISurface::FORMAT_RGB32, 1);
    auto layer = noisePicture(ISurface::FORMAT_ARGB32, 3);
    for (auto _ : state) {
        blitNormalArgbToRgbScalar(*screen, *layer, WHOLE);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * FRAME_BYTES);
}
BENCHMARK(BM_AlphaBlendScalar);

// A screen to draw into, and nothing else a frame needs.
class ScreenRenderer final : public IGraphicsRenderer {
public:
    std::shared_ptr<CSurface> screen = noisePicture(ISurface::FORMAT_RGB32, 5);
    bool initialize(void*) override { return false; }
    bool beginFrame() override { return false; }
    void present() override { }
    void clear() override { screen->clear(); }
    int getWidth() override { return W; }
    int getHeight() override { return H; }
    ISurface* getRenderTarget() override { return screen.get(); }
    void setRenderTarget(ISurface*) override { }
    void captureScreen(std::shared_ptr<ISurface>) override { }
    int getClearPending() override { return 0; }
    void setClearPending(int) override { }
    std::shared_ptr<ILayer> createLayer() override { return nullptr; }
    std::shared_ptr<ISurface> createSurface() override { return std::make_shared<CSurface>(); }
    std::string compileShader(const std::string&, const std::string&) override { return ""; }
};

// A full-screen ARGB layer turning a little every frame at 1.2x around the screen's centre: the
// bilinear copy is made again each frame and composited. Items are frames.
void BM_RotatedScaledLayer(benchmark::State& state)
{
    auto renderer = std::make_shared<ScreenRenderer>();
    auto layer = std::make_shared<CLayer>(renderer);
    layer->setSurface(noisePicture(ISurface::FORMAT_ARGB32, 4));
    layer->setAnchorX(W / 2.0f);
    layer->setAnchorY(H / 2.0f);
    layer->setXScale(1.2f);
    layer->setYScale(1.2f);
    float angle = 10;
    for (auto _ : state) {
        angle = angle == 10 ? 11 : 10;
        layer->setRotate(angle);
        layer->render(CMatrix2D(), 1.0f);
        layer->clearDirtyFlags();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RotatedScaledLayer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorvel
