// Slot saves of a large game state: 10,000 variables and 100 pages of recorded text. Targets:
// saving the slot under 5 ms, loading it back to the restored state (before anything is drawn)
// under 20 ms. The steps of a save are measured apart as well, to show where its time goes. A
// small game's save of a new slot beside 10,000 of the player's files costs at most 1.5 times
// the same save in an empty folder.
#include "core/DynamicVariables.h"
#include "core/QuorvelVariables.h"
#include "engine/Quorvel.h"
#include "engine/SaveData.h"
#include "engine/SaveFileFormat.h"
#include "core/Memory.h"
#include "core/Serializer.h"
#include "platform/AtomicFile.h"
#include "platform/FolderWall.h"
#include "tests/support/FakeEngineInput.h"
#include "tests/support/FakeEnginePlatform.h"
#include "tests/support/FakeEngineStage.h"
#include "tests/support/FakeSoundPlayerFactory.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace quorvel;

namespace {

struct CBenchGame {
    explicit CBenchGame(int variableCount = 10000, int pageCount = 100)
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
        for (int i = 0; i < variableCount; ++i) {
            const std::string index = std::to_string(i);
            const char* prefix = i % 3 == 0 ? "g." : i % 3 == 1 ? "s." : "";
            engine->variables->setString(prefix + ("name" + index), "value number " + index);
        }
        // Pages of a message layer, eight text lines and a line break each.
        auto& data = static_cast<CSaveData&>(*engine->saveData);
        for (int page = 0; page < pageCount; ++page) {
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

// What a save costs the game: the body is built and handed to the writer, which compresses it and
// makes it durable behind the game. Each save starts with the writer idle, as a game's saves do.
void BM_SaveSlot(benchmark::State& state)
{
    CBenchGame game;
    auto& data = static_cast<CSaveData&>(*game.engine->saveData);
    data.save("slot.dat", false, false);
    for (auto _ : state) {
        state.PauseTiming();
        data.flush();
        state.ResumeTiming();
        data.save("slot.dat", false, false);
    }
    data.flush();
}
BENCHMARK(BM_SaveSlot)->Unit(benchmark::kMillisecond)->UseRealTime();

// Until the file is on the disk: the save and the writer's compression, write, fsync and rename.
void BM_SaveSlotDurable(benchmark::State& state)
{
    CBenchGame game;
    auto& data = static_cast<CSaveData&>(*game.engine->saveData);
    for (auto _ : state) {
        data.save("slot.dat", false, false);
        data.flush();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations())
                            * static_cast<int64_t>(std::filesystem::file_size(game.folder / "slot.dat")));
}
BENCHMARK(BM_SaveSlotDurable)->Unit(benchmark::kMillisecond)->UseRealTime();

// A save of a new slot, as a player's saves mostly are, beside range(0) of the player's files: a
// name new in every case makes the folder wall look for it without regard to case, and that must
// cost no more in a full folder than in an empty one. A small game, so that the body does not hide
// the folder's part. The time is the process's CPU time, the writer's thread included (waiting
// for the disk costs none); each slot is removed again untimed, so the folder keeps its size.
void BM_SaveNewSlotBesideFiles(benchmark::State& state)
{
    CBenchGame game(100, 4);
    for (int64_t i = 0; i < state.range(0); ++i)
        std::ofstream(game.folder / ("shot" + std::to_string(i) + ".png")) << "picture";
    auto& data = static_cast<CSaveData&>(*game.engine->saveData);
    // The first save also writes the global and system files, and the first write into the folder
    // looks for temporary files a crash left.
    data.save("slot.dat", false, true);
    data.flush();
    int slot = 0;
    for (auto _ : state) {
        const std::string name = "slot" + std::to_string(++slot) + ".dat";
        data.save(name, false, false);
        data.flush();
        state.PauseTiming();
        std::filesystem::remove(game.folder / name);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveNewSlotBesideFiles)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The steps of a slot save apart: building the body, compressing it, and the durable write.
std::shared_ptr<CMemory> slotBody(CBenchGame& game)
{
    auto& data = static_cast<CSaveData&>(*game.engine->saveData);
    CSerializer archive(data.slotBufferSize);
    data.serializeSlot(archive, false);
    return archive.finish();
}

void BM_SaveSlotSerialize(benchmark::State& state)
{
    CBenchGame game;
    for (auto _ : state)
        benchmark::DoNotOptimize(slotBody(game));
}
BENCHMARK(BM_SaveSlotSerialize)->Unit(benchmark::kMillisecond);

void BM_SaveSlotCompress(benchmark::State& state)
{
    CBenchGame game;
    std::shared_ptr<CMemory> body = slotBody(game);
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveFileFormat::encode(SaveFileFormat::kSlot, body->getData(), body->getSize()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body->getSize());
}
BENCHMARK(BM_SaveSlotCompress)->Unit(benchmark::kMillisecond);

void BM_SaveSlotWriteFile(benchmark::State& state)
{
    CBenchGame game;
    std::shared_ptr<CMemory> body = slotBody(game);
    std::vector<unsigned char> bytes = SaveFileFormat::encode(SaveFileFormat::kSlot, body->getData(), body->getSize());
    const CFolderWall folder(game.folder.string());
    for (auto _ : state)
        writeNativeFileAtomically(folder, "slot.dat", bytes.data(), bytes.size());
}
BENCHMARK(BM_SaveSlotWriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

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
