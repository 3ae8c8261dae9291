// Halts: where debug.sethalt places them, what running over them does, and
// that clearing, dumping and loading never leave a HALT word without its entry.
#include "tests/lua/LuaRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include "ldebug.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
}

namespace quorvel {
namespace {

// The prototype of the Lua function on top of the stack.
Proto* protoOnTop(lua_State* L)
{
    return clvalue(L->top - 1)->l.p;
}

std::string numbered(const char* text, int copies)
{
    std::string out;
    for (int i = 0; i < copies; ++i)
        out += text;
    return out;
}

TEST(LuaHaltTest, HaltPositionSkipsDataWordsAndComparisonJumps)
{
    test::LuaRunner lua;
    // 27400 items flush in 548 blocks; blocks past 511 store their number in a
    // count word, and 534 looks like a JMP while 548 looks like a CLOSURE. The
    // nested function gives that lookalike CLOSURE a prototype with upvalues.
    std::string chunk = "local a, b = 1, 2\n"
                        "local c = (a < b)\n"
                        "local f = function() return a + b end\n"
                        "local t = {"
        + numbered("1,", 27400) + "}\nlocal x = t\nreturn f, x\n";
    ASSERT_EQ(0, luaL_loadbuffer(lua.L, chunk.data(), chunk.size(), "=big"));
    const Proto* p = protoOnTop(lua.L);

    int comparisonJump = -1, closure = -1, lastCount = -1;
    std::vector<int> countWords;
    bool countLikeJump = false;
    for (int pc = 0; pc < p->sizecode; ++pc) {
        Instruction i = p->code[pc];
        if (GET_OPCODE(i) == OP_LT && comparisonJump < 0)
            comparisonJump = pc + 1;
        if (GET_OPCODE(i) == OP_CLOSURE && closure < 0)
            closure = pc;
        if (GET_OPCODE(i) == OP_SETLIST && GETARG_C(i) == 0) {
            countWords.push_back(pc + 1);
            countLikeJump |= GET_OPCODE(p->code[pc + 1]) == OP_JMP;
            lastCount = pc + 1;
            ++pc;
        }
    }
    ASSERT_GT(comparisonJump, 0);
    ASSERT_GE(closure, 0);
    ASSERT_EQ(37u, countWords.size());
    ASSERT_TRUE(countLikeJump) << "the fixture must hold a count word that reads as JMP";
    ASSERT_EQ(OP_CLOSURE, GET_OPCODE(p->code[lastCount])) << "and one that reads as CLOSURE";
    ASSERT_EQ(OP_MOVE, GET_OPCODE(p->code[lastCount + 1]));

    struct Case {
        int aim, expected;
        const char* why;
    };
    std::vector<Case> cases = {
        {0, 0, "the first instruction is its own place"},
        {comparisonJump, comparisonJump - 1, "a comparison's jump belongs to the comparison"},
        {closure + 1, closure, "the first upvalue description belongs to its CLOSURE"},
        {closure + 2, closure, "so does the second"},
        {closure + 3, closure + 3, "the instruction after them stands alone"},
        {lastCount + 1, lastCount + 1, "a MOVE after a count word that reads as CLOSURE stands alone"},
    };
    for (int w : countWords)
        cases.push_back({w, w - 1, "a count word belongs to its SETLIST"});
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, luaG_haltpc(p, c.aim)) << c.why << " (aim " << c.aim << ")";
    lua_pop(lua.L, 1);

    // The same lookalike at run time: a halt on the line after the table lands
    // on the MOVE, and the table comes out whole.
    lua_pushlstring(lua.L, chunk.data(), chunk.size());
    lua_setglobal(lua.L, "bigText");
    EXPECT_EQ("", lua.run("local f = loadstring(bigText, '=big')\n"
                          "pos = debug.sethalt('=big', 5)\n"
                          "hits = 0; __halt__ = function() hits = hits + 1 end\n"
                          "local g, x = f(); size = #x; sum = g()\n"));
    EXPECT_EQ(lastCount + 2, lua.number("pos"));
    EXPECT_EQ(1, lua.number("hits"));
    EXPECT_EQ(27400, lua.number("size"));
    EXPECT_EQ(3, lua.number("sum"));
}

TEST(LuaHaltTest, HaltsLandWhereTheCodeStillBehaves)
{
    test::LuaRunner lua;
    // Line 4 holds only the loop's closing jump, which belongs to TFORLOOP on
    // line 2. Line 6 defines a function: its prototype is newer than the main
    // chunk's, so it is offered the halt first and takes it.
    EXPECT_EQ("", lua.run(R"(
local code = [[
local n = 0
for k, v in pairs({1, 2, 3}) do
  n = n + v
  ;
end
local u, w = 10, 20; local get = function() return u + w end
return n, get()
]]
local f = loadstring(code, '@loop.lua')
lines = {}
__halt__ = function()
  local info = debug.getinfo(2, 'Sl')
  lines[#lines + 1] = info.currentline
  assert(debug.getinfo(1, 'f').func == __halt__)
end
posLoop = debug.sethalt('@loop.lua', 4)
posClosure = debug.sethalt('@loop.lua', 6)
n, sum = f()
halts = #lines
firstLine = lines[1]
lastLine = lines[#lines]
)"));
    EXPECT_EQ(11, lua.number("posLoop")) << "TFORLOOP is instruction 11";
    EXPECT_EQ(6, lua.number("n"));
    EXPECT_EQ(30, lua.number("sum"));
    EXPECT_EQ(5, lua.number("halts")) << "four loop checks and one call of get";
    EXPECT_EQ(2, lua.number("firstLine")) << "the halted instruction's line";
    EXPECT_EQ(6, lua.number("lastLine"));
}

TEST(LuaHaltTest, ComparisonWhoseJumpStartsALine)
{
    // The compiler puts a comparison and its jump on one line; moving the
    // jump and what follows to line 100 makes the jump the first instruction
    // of a line, as it is in code compiled elsewhere.
    test::LuaRunner lua;
    const std::string code = "local a, b = ...\nif a < b then r = 1 else r = 2 end\n";
    ASSERT_EQ(0, luaL_loadbuffer(lua.L, code.data(), code.size(), "=cmp"));
    Proto* p = protoOnTop(lua.L);
    int lt = 0;
    while (lt < p->sizecode && GET_OPCODE(p->code[lt]) != OP_LT)
        ++lt;
    ASSERT_LT(lt + 1, p->sizecode);
    ASSERT_EQ(OP_JMP, GET_OPCODE(p->code[lt + 1]));
    for (int pc = lt + 1; pc < p->sizelineinfo; ++pc)
        p->lineinfo[pc] = 100;
    lua_setglobal(lua.L, "f");

    EXPECT_EQ("", lua.run("pos = debug.sethalt('=cmp', 100)\n"
                          "calls = 0; __halt__ = function() calls = calls + 1 end\n"
                          "f(1, 2); first = r; f(2, 1); second = r"));
    EXPECT_EQ(lt + 1, lua.number("pos")) << "the halt stands on the comparison";
    EXPECT_EQ(1, lua.number("first"));
    EXPECT_EQ(2, lua.number("second"));
    EXPECT_EQ(2, lua.number("calls"));
}

TEST(LuaHaltTest, HaltOnClosureKeepsItsUpvalues)
{
    // By line, a closure's own prototype always takes the halt first (see
    // above), so the main chunk's CLOSURE is halted through luaG_sethalt.
    test::LuaRunner lua;
    const std::string code = "local u, w = 10, 20\nlocal get = function() return u + w end\nreturn get()\n";
    ASSERT_EQ(0, luaL_loadbuffer(lua.L, code.data(), code.size(), "=closure"));
    Proto* p = protoOnTop(lua.L);
    int pos = luaG_sethalt(lua.L, p, p->source, 2);
    ASSERT_EQ(1, p->sizehalts);
    EXPECT_EQ(pos - 1, p->halts[0].pc);
    EXPECT_EQ(OP_CLOSURE, GET_OPCODE(p->halts[0].orig));
    EXPECT_EQ(OP_HALT, GET_OPCODE(p->code[pos - 1]));

    EXPECT_EQ("", lua.run("calls = 0; __halt__ = function() calls = calls + 1 end"));
    ASSERT_EQ(0, lua_pcall(lua.L, 0, 1, 0)) << lua_tostring(lua.L, -1);
    EXPECT_EQ(30, lua_tonumber(lua.L, -1)) << "the closure got both upvalues";
    EXPECT_EQ(1, lua.number("calls"));
}

TEST(LuaHaltTest, HandlerCountsLoopRoundsAndItsOwnHaltsPassOver)
{
    test::LuaRunner lua;
    EXPECT_EQ("", lua.run(R"(
local f = loadstring([[
local total = 0
for i = 1, 10 do
  total = total + i
end
return total
]], 'rounds')
helper = loadstring([[
local x = 0
x = x + 1
return x
]], 'helper')
count = 0
__halt__ = function() count = count + 1; helper() end
assert(debug.sethalt('helper', 2))
assert(debug.sethalt('rounds', 3))
total = f()
)"));
    EXPECT_EQ(10, lua.number("count")) << "ten rounds; helper's halt inside __halt__ is passed over";
    EXPECT_EQ(55, lua.number("total"));
}

TEST(LuaHaltTest, SetTwiceClearAndDump)
{
    test::LuaRunner lua;
    EXPECT_EQ("", lua.run(R"(
local text = [[
local a = ...
local b = a * 2
return b + 1
]]
local f = loadstring(text, '=dumped')
local before = string.dump(f)
local p1 = debug.sethalt('=dumped', 2)
local p2 = debug.sethalt('=dumped', 2)
assert(p1 and p1 == p2, 'same position both times')
local h = debug.gethalts()
assert(#h == 1 and h[1].s == '=dumped' and h[1].l == 2, 'one entry')
assert(debug.sethalt('=dumped', 3))
assert(#debug.gethalts() == 2)
assert(debug.sethalt('=dumped', 99) == nil, 'no code on that line')
assert(debug.sethalt('=other', 2) == nil, 'no chunk of that name')
local withHalts = string.dump(f)
assert(withHalts == before, 'a dump never carries HALT words')
assert(loadstring(withHalts)(4) == 9, 'and loads')
calls = 0
__halt__ = function() calls = calls + 1 end
assert(f(1) == 3 and calls == 2)
debug.clearhalt('=dumped')
assert(#debug.gethalts() == 0)
assert(string.dump(f) == before, 'clearing restores the code')
assert(f(1) == 3 and calls == 2, 'no halt after clearing')
)"));
}

TEST(LuaHaltTest, MissingHandlerFailsAndRestoresTheHook)
{
    test::LuaRunner lua;
    EXPECT_EQ("", lua.run(R"(
local f = loadstring('local x = 1\nreturn x + 1\n', 'nohandler')
assert(debug.sethalt('nohandler', 2))
ticks = 0
local function tick() ticks = ticks + 1 end
debug.sethook(tick, '', 50)
local ok, err = pcall(f)
assert(not ok)
message = err
local hook, mask, count = debug.gethook()
assert(hook == tick and mask == '' and count == 50, 'the hook is back')
debug.clearhalt('nohandler')
local before = ticks
local s = 0
for i = 1, 1000 do s = s + i end
assert(ticks > before, 'the count hook still fires')
debug.sethook()
)"));
    EXPECT_NE(std::string::npos, lua.string("message").find("halt handler not found: _G.__halt__"))
        << lua.string("message");
}

TEST(LuaHaltTest, CountHookKeepsFiringAfterAHaltIsServed)
{
    test::LuaRunner lua;
    EXPECT_EQ("", lua.run(R"(
local f = loadstring('local s = 0\nfor i = 1, 100 do s = s + i end\nreturn s\n', 'counted')
-- __halt__ runs long enough for the count to run out inside it
__halt__ = function() local s = 0; for i = 1, 500 do s = s + i end end
assert(debug.sethalt('counted', 1))
ticks = 0
debug.sethook(function() ticks = ticks + 1 end, '', 7)
f()
local afterHalt = ticks
local s = 0
for i = 1, 10000 do s = s + i end
debug.sethook()
grew = ticks - afterHalt
)"));
    EXPECT_GT(lua.number("grew"), 1000) << "roughly 40000 instructions at one tick per 7";
}

TEST(LuaHaltTest, HandlerMayClearAndSetHalts)
{
    test::LuaRunner lua;
    // Clearing frees the halt table the running HALT came from; adding halts
    // reallocates it. The saved instruction must have been read before.
    EXPECT_EQ("", lua.run(R"(
local f = loadstring('local a = 1\nlocal b = a + 1\nlocal c = b + 1\nreturn a + b + c\n', 'clearing')
calls = 0
__halt__ = function()
  calls = calls + 1
  debug.clearhalt('clearing')
  for line = 1, 4 do debug.sethalt('clearing', line) end
  debug.clearhalt('clearing')
end
assert(debug.sethalt('clearing', 2))
assert(debug.sethalt('clearing', 3))
result = f()
)"));
    EXPECT_EQ(6, lua.number("result"));
    EXPECT_EQ(1, lua.number("calls"));
}

TEST(LuaHaltTest, HooksThatClearOrMoveHaltsBeforeTheHaltRuns)
{
    // The line and count hooks run after a HALT word was fetched and before it
    // is served; one that clears halts frees the table the word points into,
    // and one that clears and sets another gives its entry to a different
    // instruction. The fetched word must then run as the code now stands.
    struct Case {
        const char* hook;
        int served;
        const char* why;
    };
    const Case cases[] = {
        {"debug.sethook(function() if inMoved() then debug.clearhalt('moved') end end, 'l')", 0,
         "a line hook clears every halt"},
        {"debug.sethook(function() if inMoved() then debug.clearhalt('moved') end end, '', 1)", 0,
         "a count hook clears every halt"},
        {"local once = false\n"
         "debug.sethook(function()\n"
         "  if once or not inMoved() then return end\n"
         "  once = true\n"
         "  debug.clearhalt('moved')\n"
         "  assert(debug.sethalt('moved', 2))\n"
         "end, 'l')",
         1, "a line hook moves entry 0 to the next line, where it is served"},
    };
    for (const Case& c : cases) {
        test::LuaRunner lua;
        EXPECT_EQ("", lua.run(std::string(R"(
local f = loadstring('local a = 1\nlocal b = "x" .. "y"\nreturn a, b\n', 'moved')
served = 0
__halt__ = function() served = served + 1 end
assert(debug.sethalt('moved', 1))
-- Level 3 from here is the function the hook interrupted.
function inMoved() return debug.getinfo(3, 'S').source == 'moved' end
)") + c.hook + R"(
local a, b = f()
debug.sethook()
result = tostring(a) .. ' ' .. tostring(b)
)")) << c.why;
        EXPECT_EQ("1 xy", lua.string("result")) << c.why;
        EXPECT_EQ(c.served, lua.number("served")) << c.why;
    }
}

TEST(LuaHaltTest, CraftedChunkWithHaltWordIsRefused)
{
    test::LuaRunner lua;
    // A dump with its first instruction replaced by HALT index 0: no loaded
    // prototype has a halt table, so the word could never run.
    EXPECT_EQ("", lua.run(R"(
local d = string.dump(loadstring('local a = ... return a', '=c'))
-- header 12, source size_t 8 + "=c\0", two line ints, four bytes, code size int
local at = 12 + 8 + 3 + 4 + 4 + 4 + 4
local crafted = d:sub(1, at) .. string.char(38, 0, 0, 0) .. d:sub(at + 5)
assert(#crafted == #d)
local ok = loadstring(d:sub(1, at) .. d:sub(at + 1, at + 4) .. d:sub(at + 5))
assert(ok, 'the untouched dump loads')
local f, err = loadstring(crafted)
assert(f == nil)
message = err
)"));
    EXPECT_NE(std::string::npos, lua.string("message").find("bad code")) << lua.string("message");
}

TEST(LuaHaltTest, RefusedChunkLeftForTheCollectorTakesNoHalt)
{
    test::LuaRunner lua;
    // A chunk refused by the code checker stays on the list of prototypes
    // until the collector frees it. This one has 50 line entries for its two
    // instructions, so a halt on line 50 would be written past its code.
    EXPECT_EQ("", lua.run(R"(
collectgarbage('stop')
local d = string.dump(loadstring('return', '=short'))
local function int(n) return string.char(n % 256, math.floor(n / 256) % 256, 0, 0) end
-- the dump ends with: line count 2, lines 1 and 1, no locals, no upvalue names
local lines = int(50)
for line = 1, 50 do lines = lines .. int(line) end
local f, err = loadstring(d:sub(1, #d - 20) .. lines .. int(0) .. int(0))
assert(f == nil and err:find('bad code'), err)
pos = debug.sethalt('=short', 50)
collectgarbage('restart')
)"));
    EXPECT_EQ(0, lua.number("pos")) << "no halt in a prototype that failed to load";
}

TEST(LuaHaltTest, ChunkNamesAndCollectedChunks)
{
    test::LuaRunner lua;
    EXPECT_EQ("", lua.run(R"(
local text = 'return 1'
keep = { loadstring(text), loadstring('return 2', '@scripts/a.lua'), loadstring('return 3', 'b.lua') }
local names = debug.getchunknames()
assert(names[text] and names['@scripts/a.lua'] and names['b.lua'])
-- Prototypes die while lists are walked: the walks must neither free what
-- they hold nor hand out a source string the collector has condemned.
for round = 1, 200 do
  loadstring('return ' .. round, 'gone' .. round)
  collectgarbage('step', 1)
  local seen = 0
  for name in pairs(debug.getchunknames()) do seen = seen + #name end
  debug.gethalts()
end
collectgarbage('collect')
remaining = 0
for name in pairs(debug.getchunknames()) do
  if name:sub(1, 4) == 'gone' then remaining = remaining + 1 end
end
)"));
    EXPECT_EQ(0, lua.number("remaining"));
}

TEST(LuaHaltTest, HaltInCoroutineAndMainChunkLines)
{
    test::LuaRunner lua;
    EXPECT_EQ("", lua.run(R"(
local f = loadstring('local x = ...\n\nx = x + 1\ncoroutine.yield(x)\nreturn x * 2\n', 'co')
for line = 1, 5 do
  local pos = debug.sethalt('co', line)
  assert((pos == nil) == (line == 2), 'every line with code of a main chunk takes a halt')
end
lines = {}
__halt__ = function() lines[#lines + 1] = debug.getinfo(2, 'l').currentline end
local co = coroutine.create(f)
local ok, v = coroutine.resume(co, 1)
assert(ok and v == 2)
ok, v = coroutine.resume(co)
assert(ok and v == 4)
seen = table.concat(lines, ',')
)"));
    EXPECT_EQ("1,3,4,5", lua.string("seen"));
}

} // namespace
} // namespace quorvel
