// The cost of Lua on a frame: an idle click-wait frame with an onEnterFrame hook that calls five
// engine methods, against the same frame without a hook (target: at most 20 microseconds more). And the
// cost of the count hook every state of the engine carries, which stops running Lua code when the program
// is to end: a loop of arithmetic in the engine's state against the same loop in a bare state.
#include "core/Charset.h"
#include "core/DynamicVariables.h"
#include "engine/Quorvel.h"
#include "lua/Lua.h"
#include "tests/support/FakeEngineInput.h"
#include "tests/support/FakeEnginePlatform.h"
#include "tests/support/FakeEngineStage.h"
#include "tests/support/FakeSaveStore.h"
#include "tests/support/FakeSoundPlayerFactory.h"

#include <benchmark/benchmark.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include <memory>

using namespace quorvel;

namespace {

std::unique_ptr<CQuorvel> makeIdleEngine()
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
    CQuorvel* e = engine.get();
    engine->tags["@"] = [e](const CScriptBlock&, bool) { e->setStatus(CQuorvel::STATUS_CLICK_WAIT); };
    engine->scripts["idle.vsc"].emplace_back("@", 1);
    engine->caret = CQuorvel::CCaret("idle.vsc", 0);
    return engine;
}

void runFrames(benchmark::State& state, CQuorvel& engine)
{
    uint32_t now = 16;
    engine.update(now);
    for (auto _ : state)
        engine.update(now += 16);
    if (engine.caret.status != CQuorvel::STATUS_CLICK_WAIT)
        state.SkipWithError("the script left its click wait");
}

void BM_IdleFrameWithoutHook(benchmark::State& state)
{
    auto engine = makeIdleEngine();
    runFrames(state, *engine);
    CDynamicVariables::releaseInstance();
}
BENCHMARK(BM_IdleFrameWithoutHook)->Unit(benchmark::kMicrosecond);

void BM_IdleFrameWithFiveMethodHook(benchmark::State& state)
{
    auto engine = makeIdleEngine();
    const bool failed = engine->lua->doString(
        "function frame(e)\n"
        "  local n = e:getFrameNumber()\n"
        "  local r = e:random()\n"
        "  local s = e:getScriptStatus()\n"
        "  local p = e:getMousePoint()\n"
        "  local down = e:isDown(13)\n"
        "end\n"
        "function install(e) e:setEventHandler({ onEnterFrame = 'frame' }) end");
    if (failed || engine->lua->callFunction("install", {}))
        state.SkipWithError(engine->lua->message.c_str());
    runFrames(state, *engine);
    if (engine->hookEnterFrame.empty())
        state.SkipWithError("the hook failed");
    CDynamicVariables::releaseInstance();
}
BENCHMARK(BM_IdleFrameWithFiveMethodHook)->Unit(benchmark::kMicrosecond);

// About ten million instructions: calls, arithmetic and table stores.
const char* const LUA_LOOP = "local t = {} local function mix(a, b) return (a * 31 + b) % 1000003 end\n"
                             "local s = 0 for i = 1, 1000000 do s = mix(i, s) t[i % 64 + 1] = s end return s";

void BM_LuaLoopInABareState(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    for (auto _ : state) {
        if (luaL_loadstring(L, LUA_LOOP) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            state.SkipWithError("the loop failed");
    }
    lua_close(L);
}
BENCHMARK(BM_LuaLoopInABareState)->Unit(benchmark::kMillisecond);

void BM_LuaLoopInTheEngineState(benchmark::State& state)
{
    CLua lua(CHARSET_UTF_8);
    for (auto _ : state) {
        if (lua.doString(LUA_LOOP))
            state.SkipWithError(lua.message.c_str());
    }
}
BENCHMARK(BM_LuaLoopInTheEngineState)->Unit(benchmark::kMillisecond);

} // namespace
