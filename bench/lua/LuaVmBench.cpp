// A Lua workload of a few hundred million VM instructions with no halt set:
// arithmetic, calls, table stores, comparisons and string work. Built twice,
// against the patched and the unpatched VM; the halt patch must not cost
// anything measurable when unused. `instructions` is counted once, outside
// the timed part, with a count hook.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace {

const char* const kWorkload = R"(
local n = ...
local t = {}
local function mix(a, b) return (a * 31 + b) % 1000003 end
local s, hits = 0, 0
for i = 1, n do
  local x = mix(i, s)
  t[i % 64 + 1] = x
  if x > 500000 then hits = hits + 1 else s = s + (t[(i * 7) % 64 + 1] or 0) end
  if i % 4096 == 0 then s = #tostring(s) + s % 97 end
end
return s + hits
)";

constexpr int kRounds = 10000000;

long long countedInstructions;

void countHook(lua_State*, lua_Debug*)
{
    ++countedInstructions;
}

void runOnce(lua_State* L);

[[gnu::noinline]] void countInstructions(lua_State* L)
{
    lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
    runOnce(L);
    lua_sethook(L, nullptr, 0, 0);
}

lua_State* makeState()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, kWorkload) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    return L;
}

// Not inlined, so a profiler (callgrind) can report the timed runs apart
// from the counting run.
[[gnu::noinline]] void runOnce(lua_State* L)
{
    lua_pushvalue(L, 1);
    lua_pushinteger(L, kRounds);
    if (lua_pcall(L, 1, 1, 0) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
}

void BM_LuaLoop(benchmark::State& state)
{
    lua_State* L = makeState();
    if (countedInstructions == 0)
        countInstructions(L);
    for (auto _ : state)
        runOnce(L);
    state.counters["instructions"] = static_cast<double>(countedInstructions);
    state.counters["instr/s"] = benchmark::Counter(static_cast<double>(countedInstructions) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    lua_close(L);
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
