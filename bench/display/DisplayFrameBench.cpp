// One frame of a busy scene: 1,000 layers under ten groups, each layer moved and faded by
// endless tweens, through the tween pass, the update pass and the drawing pass into a null
// renderer. Also counts heap allocations per frame, which should be none once running.
#include "display/Tween.h"
#include "display/TweenRegistry.h"
#include "render/Layer.h"
#include "render/Surface.h"
#include "tests/support/FakeRenderer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

std::atomic<long long> allocations { 0 };

} // namespace

// GCC sees the replaced operators below pair malloc with delete and warns; they are a matched pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace quorvel;

// A group that hands its passes to its children, as the layer sets do.
class CGroup : public CDisplayObject {
public:
    void onUpdate(const CMatrix2D& m, float a, unsigned) override
    {
        for (auto& child : children)
            child->update(m, a);
    }
    void draw(const CMatrix2D& m, float a, unsigned) override
    {
        for (auto& child : children)
            child->render(m, a);
    }
    void clearDirtyFlags() override
    {
        CDisplayObject::clearDirtyFlags();
        for (auto& child : children)
            child->clearDirtyFlags();
    }
    std::vector<std::shared_ptr<IDisplayObject>> children;
};

void frame(benchmark::State& state)
{
    clearTweens();
    auto renderer = std::make_shared<CFakeRenderer>();
    auto picture = renderer->createSurface();
    picture->create(64, 64, ISurface::FORMAT_ARGB32, 0);
    CGroup root;
    for (int g = 0; g < 10; ++g) {
        auto group = std::make_shared<CGroup>();
        group->setLeft(static_cast<float>(g * 10));
        for (int i = 0; i < 100; ++i) {
            auto layer = std::static_pointer_cast<CLayer>(renderer->createLayer());
            layer->setSurface(picture);
            CLayer* raw = layer.get();
            auto* move = new TTween<float>([raw](float v) { raw->setLeft(v); }, 0, 640, 1000 + i, 0);
            move->easeType = i % 31;
            move->yoyoCount = -1;
            auto* fade = new TTween<float>([raw](float v) { raw->setAlpha(v); }, 0, 1, 700 + g, 0);
            fade->repeatCount = -1;
            registerTween(move);
            registerTween(fade);
            group->children.push_back(std::move(layer));
        }
        root.children.push_back(std::move(group));
    }
    const CMatrix2D stage;
    unsigned now = 1000;
    auto runFrame = [&] {
        now += 16;
        updateTweens(now);
        root.update(stage, 1);
        root.clearDirtyFlags();
        root.render(stage, 1);
        root.clearDirtyFlags();
    };
    // Into the steady state: every tween started, every matrix built.
    for (int i = 0; i < 10; ++i)
        runFrame();
    long long before = allocations.load();
    for (auto _ : state)
        runFrame();
    state.counters["allocs_per_frame"] = benchmark::Counter(
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
    clearTweens();
}

BENCHMARK(frame)->Unit(benchmark::kMicrosecond);

} // namespace
