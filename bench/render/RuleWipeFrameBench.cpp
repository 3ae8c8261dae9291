// One frame of a full-screen rule wipe on the CPU renderer's stage, at 1280 x 720, the step moving
// on by one every frame (each frame differs from the last): a diagonal rule with noise and a soft
// edge of 64 greys, as the rule game of tools/make_bench_games.py. tracked:0 composes every frame
// whole (a redraw asked for each frame), tracked:1 as the program draws, only the tiles whose alpha
// changed. The presenter copies into memory, as a window's present copies the same pixels.
#include "core/DynamicVariables.h"
#include "display/TweenRegistry.h"
#include "platform/MemoryFramePresenter.h"
#include "render/GdiRenderer.h"
#include "render/Layer.h"
#include "render/Surface.h"
#include "stage/Stage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

namespace quorvel {
namespace {

constexpr int W = 1280, H = 720, VAGUE = 64;

std::shared_ptr<ISurface> noisePicture(unsigned seed)
{
    auto s = std::make_shared<CSurface>();
    s->create(W, H, ISurface::FORMAT_RGB32, 0);
    std::mt19937 rng(seed);
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->getRow(y));
        for (int x = 0; x < W; ++x)
            row[x] = rng() | 0xff000000u;
    }
    return s;
}

std::shared_ptr<ISurface> diagonalRule()
{
    auto rule = std::make_shared<CSurface>();
    rule->create(W, H, ISurface::FORMAT_GRAY8, 0);
    std::mt19937 rng(7);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            rule->getRow(y)[x] = static_cast<uint8_t>(std::min<unsigned>(255, (x + y) * 255 / (W + H) + rng() % 8));
    return rule;
}

void RuleWipeFrame(benchmark::State& state)
{
    const bool tracked = state.range(0) != 0;
    CDynamicVariables::releaseInstance();
    CDynamicVariables::getInstance()->set("ini.Width", W);
    CDynamicVariables::getInstance()->set("ini.Height", H);
    std::shared_ptr<CGdiRenderer> renderer;
    CStage::Services services;
    services.makeRenderer = [&](void* window, bool) -> std::shared_ptr<IGraphicsRenderer> {
        renderer = std::make_shared<CGdiRenderer>(
            [](void*) -> std::unique_ptr<IFramePresenter> { return std::make_unique<CMemoryFramePresenter>(W, H); });
        renderer->initialize(window);
        return renderer;
    };
    {
        CStage stage(nullptr, services);
        auto layer = std::make_shared<CLayer>(renderer);
        layer->setSurface(noisePicture(1));
        stage.root->setChild("bg", std::make_shared<CQuorvelLayer>(renderer, nullptr, layer, 1));
        stage.root->flip();
        stage.draw();
        stage.root->findLayer("bg")->getBackLayerForEdit()->setSurface(noisePicture(2));
        stage.ruleSurface = diagonalRule();
        stage.transitionKind = CStage::TRANSITION_RULE;
        stage.transitionVague = VAGUE;
        int step = -VAGUE;
        for (auto _ : state) {
            stage.setTransitionStep(step);
            step = step == 255 + VAGUE ? -VAGUE : step + 1;
            if (!tracked)
                stage.requestRedraw();
            stage.draw();
        }
        state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    clearTweens();
    CDynamicVariables::releaseInstance();
}
BENCHMARK(RuleWipeFrame)->ArgName("tracked")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorvel
