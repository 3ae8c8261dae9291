// The engine's frame: a scenario of 100,000 blocks of internal jumps and no-effect tags run in skip
// mode within one frame (target: 2 million blocks a second on one core), and one idle frame in a
// click wait (target: under 20 microseconds).
#include "core/DynamicVariables.h"
#include "engine/Quorvel.h"
#include "tests/support/FakeEngineInput.h"
#include "tests/support/FakeEnginePlatform.h"
#include "tests/support/FakeEngineStage.h"
#include "tests/support/FakeSaveStore.h"
#include "tests/support/FakeSoundPlayerFactory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace quorvel;

namespace {

std::unique_ptr<CQuorvel> makeEngine()
{
    CDynamicVariables::getInstance()->set("ini.Boot", "bench.vsc");
    CQuorvel::CServices services;
    services.platform = std::make_shared<CFakeEnginePlatform>();
    services.input = std::make_shared<CFakeEngineInput>();
    services.stage = std::make_shared<CFakeEngineStage>();
    services.soundPlayerFactory = std::make_shared<CFakeSoundPlayerFactory>();
    services.makeSaveStore = [](CQuorvel&) { return std::make_shared<CFakeSaveStore>(); };
    services.randomSeed = 1;
    auto engine = std::make_unique<CQuorvel>(std::move(services));
    engine->reset(false);
    // The internal jump of the parser's flow blocks, as the flow tags will run it.
    CQuorvel* e = engine.get();
    engine->tags["\x0Bgoto"] = [e](const CScriptBlock& block, bool) {
        e->caret.index = std::atoi(block.params.get("\x0Bindex").c_str());
    };
    engine->tags["@"] = [e](const CScriptBlock&, bool) { e->setStatus(CQuorvel::STATUS_CLICK_WAIT); };
    return engine;
}

void BM_SkipThroughFlow(benchmark::State& state)
{
    const int count = 100000;
    auto engine = makeEngine();
    // Pairs of a forward jump over one block and a known tag without effect, with a parameter each.
    std::vector<CScriptBlock*> blocks;
    for (int i = 0; i < count; ++i) {
        if (i % 3 == 0)
            blocks.push_back(new CScriptBlock("\x0Bgoto", CParamMap("\x0Bindex", std::to_string(i + 2)), i + 1));
        else
            blocks.push_back(new CScriptBlock("lua", CParamMap("script", ""), i + 1));
    }
    engine->scripts["flow.vsc"] = blocks;
    engine->skipUnread = true;
    engine->setCommandSkip(true, true);
    uint32_t now = 16;
    int64_t executed = 0;
    for (auto _ : state) {
        engine->caret = CQuorvel::CCaret("flow.vsc", 0);
        engine->update(now += 16);
        benchmark::DoNotOptimize(engine->caret.status);
        // Every third block is a jump that skips the next one.
        executed += count - count / 3 + 1;
    }
    state.SetItemsProcessed(executed);
    CDynamicVariables::releaseInstance();
}
BENCHMARK(BM_SkipThroughFlow)->Unit(benchmark::kMillisecond);

void BM_IdleFrame(benchmark::State& state)
{
    auto engine = makeEngine();
    engine->scripts["idle.vsc"] = { new CScriptBlock("@", 1) };
    engine->caret = CQuorvel::CCaret("idle.vsc", 0);
    uint32_t now = 16;
    engine->update(now);
    for (auto _ : state)
        engine->update(now += 16);
    if (engine->caret.status != CQuorvel::STATUS_CLICK_WAIT)
        state.SkipWithError("the script left its click wait");
    CDynamicVariables::releaseInstance();
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond);

} // namespace
