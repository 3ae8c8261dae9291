// Slot saves of a large game state: 10,000 variables and 100 pages of recorded text. Targets:
// writing the slot file under 5 ms, loading it back to the restored state (before anything is
// drawn) under 20 ms.
#include "core/DynamicVariables.h"
#include "core/QuorvelVariables.h"
#include "engine/Quorvel.h"
#include "engine/SaveData.h"
#include "tests/support/FakeEngineInput.h"
#include "tests/support/FakeEnginePlatform.h"
#include "tests/support/FakeEngineStage.h"
#include "tests/support/FakeSoundPlayerFactory.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace quorvel;

namespace {

struct CBenchGame {
    CBenchGame()
    {
        folder = std::filesystem::temp_directory_path() / ("quorvel-save-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        CDynamicVariables* settings = CDynamicVariables::getInstance();
        settings->set("ini.Boot", "bench.vsc");
        settings->set("SaveDataPath", folder.string());
        CQuorvel::CServices services;
        services.platform = std::make_shared<CFakeEnginePlatform>();
        services.input = std::make_shared<CFakeEngineInput>();
        services.stage = std::make_shared<CFakeEngineStage>();
        services.soundPlayerFactory = std::make_shared<CFakeSoundPlayerFactory>();
        services.randomSeed = 1;
        engine = std::make_unique<CQuorvel>(std::move(services));
        engine->reset(false);
        for (const char* tag : { "print", "rt", "font" })
            engine->tags[tag] = [](const CScriptBlock&, bool) { };
        for (int i = 0; i < 10000; ++i) {
            const std::string index = std::to_string(i);
            const char* prefix = i % 3 == 0 ? "g." : i % 3 == 1 ? "s." : "";
            engine->variables->setString(prefix + ("name" + index), "value number " + index);
        }
        // 100 pages of a message layer, eight text lines and a line break each.
        auto& data = static_cast<CSaveData&>(*engine->saveData);
        for (int page = 0; page < 100; ++page) {
            auto& blocks = data.messageLayerTags["message" + std::to_string(page % 4)];
            for (int line = 0; line < 8; ++line)
                blocks.emplace_back("print", CParamMap("data", "A line of the story, page " + std::to_string(page)),
                                    page * 10 + line + 1);
            blocks.emplace_back("rt", page * 10 + 9);
        }
    }
    ~CBenchGame()
    {
        engine.reset();
        CDynamicVariables::releaseInstance();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::unique_ptr<CQuorvel> engine;
};

void BM_SaveSlot(benchmark::State& state)
{
    CBenchGame game;
    for (auto _ : state)
        game.engine->saveData->save("slot.dat", false, false);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations())
                            * static_cast<int64_t>(std::filesystem::file_size(game.folder / "slot.dat")));
}
BENCHMARK(BM_SaveSlot)->Unit(benchmark::kMillisecond);

void BM_LoadSlot(benchmark::State& state)
{
    CBenchGame game;
    game.engine->saveData->save("slot.dat", false, false);
    for (auto _ : state) {
        if (game.engine->saveData->load("slot.dat"))
            state.SkipWithError("the slot did not load");
    }
}
BENCHMARK(BM_LoadSlot)->Unit(benchmark::kMillisecond);

} // namespace
