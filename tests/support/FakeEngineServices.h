// One set of the engine's fakes, and the services that hand them to a CQuorvel.
#pragma once

#include "engine/Quorvel.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeEngineInput.h"
#include "tests/support/FakeEnginePlatform.h"
#include "tests/support/FakeEngineStage.h"
#include "tests/support/FakeSaveStore.h"
#include "tests/support/FakeSoundPlayerFactory.h"

#include <memory>

namespace quorvel {

struct CFakeEngineServices {
    std::shared_ptr<CFakeEnginePlatform> platform = std::make_shared<CFakeEnginePlatform>();
    std::shared_ptr<CFakeEngineInput> input = std::make_shared<CFakeEngineInput>();
    std::shared_ptr<CFakeEngineStage> stage = std::make_shared<CFakeEngineStage>();
    std::shared_ptr<CFakeSoundPlayerFactory> sound = std::make_shared<CFakeSoundPlayerFactory>();
    std::shared_ptr<CFakeSaveStore> saveStore = std::make_shared<CFakeSaveStore>();
    // Stands still unless a test moves it, so the status loop's time budget per frame never cuts a
    // test's frame short by the speed of the machine.
    std::shared_ptr<CFakeClock> scriptClock = std::make_shared<CFakeClock>();

    // A fixed seed, so that scripts' random numbers repeat from run to run.
    CQuorvel::CServices services(uint32_t seed = 1)
    {
        CQuorvel::CServices result;
        result.platform = platform;
        result.input = input;
        result.stage = stage;
        result.soundPlayerFactory = sound;
        auto store = saveStore;
        result.makeSaveStore = [store](CQuorvel&) { return store; };
        result.randomSeed = seed;
        result.scriptClock = scriptClock;
        return result;
    }
};

} // namespace quorvel
