// The engine's frame: a scenario of 100,000 blocks of internal jumps and no-effect tags run in skip
// mode within one frame (target: 2 million blocks a second on one core), one idle frame in a
// click wait (target: under 20 microseconds), and the frame from a click to the next page of text
// drawn on the real stage (a plain page, and the same page with a style change every four
// characters).
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "display/TweenRegistry.h"
#include "engine/Quorvel.h"
#include "platform/MemoryFramePresenter.h"
#include "render/GdiRenderer.h"
#include "stage/GameMessageLayers.h"
#include "stage/Stage.h"
#include "text/TextLayer.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeEngineInput.h"
#include "tests/support/FakeEnginePlatform.h"
#include "tests/support/FakeEngineStage.h"
#include "tests/support/FakeSaveStore.h"
#include "tests/support/FakeSoundPlayerFactory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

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
    CScriptBlockList& blocks = engine->scripts["flow.vsc"];
    for (int i = 0; i < count; ++i) {
        if (i % 3 == 0)
            blocks.emplace_back("\x0Bgoto", CParamMap("\x0Bindex", std::to_string(i + 2)), i + 1);
        else
            blocks.emplace_back("lua", CParamMap("script", ""), i + 1);
    }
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
    engine->scripts["idle.vsc"].emplace_back("@", 1);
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

// A page of 40 lines of 40 characters. Styled, each line starts with [fontinit] and a [font color=]
// or a [/font] follows every four characters: 400 style changes, each of which places the text
// written before it.
std::string pageScript(bool styled)
{
    std::string script = "[fontdefault left=20 top=10 width=1240 height=700 size=16 rubysize=0]\n[fontinit]\n"
                         "*page\n[rp]\n";
    const char* const words[] = { "春夏秋冬", "東西南北", "山川草木", "日月星辰" };
    for (int line = 0; line < 40; ++line) {
        if (styled)
            script += "[fontinit]";
        for (int word = 0; word < 10; ++word) {
            script += words[(line + word) % 4];
            if (styled)
                script += word % 2 == 0 ? "[font color=FFD070]" : "[/font]";
        }
        script += "[rt]\n";
    }
    return script + "@\n[jump label=page]\n";
}

void BM_ClickToShownPage(benchmark::State& state)
{
    const bool styled = state.range(0) != 0;
    currentCharset = CHARSET_UTF_8;
    const std::filesystem::path folder = std::filesystem::temp_directory_path()
        / ("quorvel-page-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "main.vsc") << pageScript(styled);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->set("ini.Boot", "main.vsc");
    settings->set("SaveDataPath", folder.string());
    settings->set("ini.Width", 1280);
    settings->set("ini.Height", 720);
    settings->set("ini.ForceSoftwareRender", true);
    {
        // The program's wiring with the CPU renderer presenting into memory and the game's font chain.
        CStage::Services stageServices;
        stageServices.makeRenderer = [](void*, bool) -> std::shared_ptr<IGraphicsRenderer> {
            auto cpu = std::make_shared<CGdiRenderer>([](void*) { return std::make_unique<CMemoryFramePresenter>(1280, 720); });
            return cpu->initialize(nullptr) ? nullptr : cpu;
        };
        stageServices.makeMessageLayer = gameMessageLayerMaker();
        auto stage = std::make_shared<CStage>(nullptr, stageServices);
        auto input = std::make_shared<CFakeEngineInput>();
        CQuorvel::CServices services;
        services.platform = std::make_shared<CFakeEnginePlatform>();
        services.input = input;
        services.stage = stage;
        services.soundPlayerFactory = std::make_shared<CFakeSoundPlayerFactory>();
        services.randomSeed = 1;
        // A clock that stands still never cuts the script's run within a frame short.
        services.scriptClock = std::make_shared<CFakeClock>();
        auto engine = std::make_unique<CQuorvel>(std::move(services));
        uint32_t now = 16;
        auto frame = [&](bool click) {
            if (click)
                input->decided.insert(1);
            engine->update(now += 16);
            stage->draw();
            input->decided.clear();
        };
        if (engine->reset(false)) {
            state.SkipWithError("the page script cannot be loaded");
        } else {
            frame(false); // the first page, which lays the glyphs into the cache
            frame(true);
            const auto* layer = dynamic_cast<CTextLayer*>(stage->currentMessageLayer.get());
            if (engine->caret.status != CQuorvel::STATUS_CLICK_WAIT || !layer || layer->getCharCount() != 1600)
                state.SkipWithError("the page is not shown whole in the frame of the click");
            for (auto _ : state)
                frame(true);
            state.counters["chars"] = 1600;
        }
        engine.reset();
        stage.reset();
        clearTweens();
    }
    CDynamicVariables::releaseInstance();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}
// The CPU time counts every thread of the process: the stage may draw on more than one.
BENCHMARK(BM_ClickToShownPage)->ArgName("styled")->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace
