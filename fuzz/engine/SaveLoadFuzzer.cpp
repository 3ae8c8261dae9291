// Loading a save file from the player's disk or the save exchange: any bytes are refused or read
// into an engine (slot, global or system data) without crashing, hanging or allocating by a forged
// field, and whatever a slot's histories hold is replayed only when its tag name is allowed.
#include "core/DynamicVariables.h"
#include "engine/Quorvel.h"
#include "engine/SaveData.h"
#include "tests/support/FakeEngineInput.h"
#include "tests/support/FakeEnginePlatform.h"
#include "tests/support/FakeEngineStage.h"
#include "tests/support/FakeSoundPlayerFactory.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::shared_ptr<quorvel::CFakeEnginePlatform> platform = std::make_shared<quorvel::CFakeEnginePlatform>();

quorvel::CQuorvel& engine()
{
    static std::unique_ptr<quorvel::CQuorvel> instance = [] {
        quorvel::CDynamicVariables::getInstance()->set("ini.Boot", "fuzz-no-such-boot.vsc");
        // Saving stays off: a fuzzed slot must not write into the folder the fuzzer runs in.
        quorvel::CDynamicVariables::getInstance()->set("ini.NoSave", true);
        quorvel::CQuorvel::CServices services;
        services.platform = platform;
        services.input = std::make_shared<quorvel::CFakeEngineInput>();
        services.stage = std::make_shared<quorvel::CFakeEngineStage>();
        services.soundPlayerFactory = std::make_shared<quorvel::CFakeSoundPlayerFactory>();
        services.randomSeed = 1;
        auto made = std::make_unique<quorvel::CQuorvel>(std::move(services));
        // Every tag a history could replay does nothing here, except the ones that must never run.
        for (auto& [name, handler] : made->tags) {
            if (quorvel::CSaveData::isReplayable(quorvel::CSaveData::HISTORY_LAYER, name)
                || quorvel::CSaveData::isReplayable(quorvel::CSaveData::HISTORY_PAGE_TEXT, name)
                || quorvel::CSaveData::isReplayable(quorvel::CSaveData::HISTORY_SOUND, name))
                handler = [](const quorvel::CScriptBlock&, bool) { };
            else
                handler = [](const quorvel::CScriptBlock&, bool replay) {
                    if (replay)
                        __builtin_trap();
                };
        }
        made->reset(false);
        return made;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quorvel::CQuorvel& e = engine();
    static_cast<quorvel::CSaveData&>(*e.saveData).loadBytes("fuzz.dat", data, size);
    // The log of one input is of no use to the next; kept, it would grow for the whole run.
    platform->console.clear();
    return 0;
}
