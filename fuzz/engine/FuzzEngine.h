// The engine the save fuzz targets load into: one per process, on fakes, with saving off so that a
// fuzzed slot writes nothing into the folder the fuzzer runs in. Every tag a history could replay
// does nothing, and any other tag traps if it is replayed.
#pragma once

#include "core/DynamicVariables.h"
#include "engine/Quorvel.h"
#include "engine/SaveData.h"
#include "tests/support/FakeEngineInput.h"
#include "tests/support/FakeEnginePlatform.h"
#include "tests/support/FakeEngineStage.h"
#include "tests/support/FakeSoundPlayerFactory.h"

#include <memory>

namespace quorvel {

class CFuzzEngine {
public:
    static CFuzzEngine& instance()
    {
        static CFuzzEngine fuzzEngine;
        return fuzzEngine;
    }

    CSaveData& saveData() { return static_cast<CSaveData&>(*engine->saveData); }
    // The log of one input is of no use to the next; kept, it would grow for the whole run.
    void clearLog() { platform->console.clear(); }

    std::shared_ptr<CFakeEnginePlatform> platform = std::make_shared<CFakeEnginePlatform>();
    std::unique_ptr<CQuorvel> engine;

private:
    CFuzzEngine()
    {
        CDynamicVariables::getInstance()->set("ini.Boot", "fuzz-no-such-boot.vsc");
        CDynamicVariables::getInstance()->set("ini.NoSave", true);
        CQuorvel::CServices services;
        services.platform = platform;
        services.input = std::make_shared<CFakeEngineInput>();
        services.stage = std::make_shared<CFakeEngineStage>();
        services.soundPlayerFactory = std::make_shared<CFakeSoundPlayerFactory>();
        services.randomSeed = 1;
        engine = std::make_unique<CQuorvel>(std::move(services));
        for (auto& [name, handler] : engine->tags) {
            if (CSaveData::isReplayable(CSaveData::HISTORY_LAYER, name)
                || CSaveData::isReplayable(CSaveData::HISTORY_PAGE_TEXT, name)
                || CSaveData::isReplayable(CSaveData::HISTORY_SOUND, name))
                handler = [](const CScriptBlock&, bool) { };
            else
                handler = [](const CScriptBlock&, bool replay) {
                    if (replay)
                        __builtin_trap();
                };
        }
        engine->reset(false);
    }
};

} // namespace quorvel
