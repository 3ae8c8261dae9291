// pluto.persist / pluto.unpersist: what survives a round trip (sharing,
// cycles, metatables, closures and their shared upvalues), what is refused,
// and that damaged input fails with a Lua error and nothing worse.
#include "lua/Pluto.h"
#include "tests/lua/LuaRunner.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// GoogleTest constructs the fixture anew for each test, so every test has its own Lua state. The
// perms, unperms and roundTrip set up here are Lua globals, which is how the separately run chunks
// of a test can reach them.
class PlutoTest : public ::testing::Test {
protected:
    PlutoTest()
    {
        // Called directly as a C function, so what it returns stays on this stack and has to be
        // popped. The scripts reach the library through the global named pluto.
        luaopen_pluto(lua.L);
        lua_pop(lua.L, 1);
        // The usual permanents: the globals table and the C functions the
        // values refer to, both ways round.
        EXPECT_EQ("", lua.run("perms = { [_G] = 'G', [print] = 'print', [string.rep] = 'rep' }\n"
                              "unperms = {}\nfor k, v in pairs(perms) do unperms[v] = k end\n"
                              "function roundTrip(v) return pluto.unpersist(unperms, pluto.persist(perms, v)) end\n"));
    }

    // As a member it is constructed before the constructor body runs, which already needs an open
    // state with the standard libraries.
    test::LuaRunner lua;
};

TEST_F(PlutoTest, PlainValuesAndTablesRoundTrip)
{
    // Nil is checked outside the loop because ipairs stops at the first nil, and NaN because it
    // never equals itself. 2^53 + 1 has no double of its own and is rounded to 2^53 before it is
    // persisted, so the comparison still holds. Negative zero equals zero, so its sign is seen
    // only by dividing: 1 / -0 is minus infinity. The lookup of copy.missing gives 'missing!' only
    // if the __index function came back as well as the metatable.
    EXPECT_EQ("", lua.run(R"(
for _, v in ipairs({ true, false, 0, -1.5, 1e308, 2^53 + 1, 'text', 'with\0zero', '' }) do
  assert(roundTrip(v) == v, tostring(v))
end
assert(roundTrip(nil) == nil)
assert(1 / roundTrip(-1 / math.huge) < 0, 'negative zero keeps its sign')
local nan = roundTrip(0 / 0)
assert(nan ~= nan)
assert(roundTrip(1 / 0) == 1 / 0)

local shared = { 'shared' }
local mt = { __index = function(t, k) return k .. '!' end, kind = 'mt' }
local root = setmetatable({ a = shared, b = shared, list = { 1, 2, 3 }, [true] = 'yes', [1.5] = 'x' }, mt)
root.self = root
root.list.back = root
local copy = roundTrip(root)
assert(copy ~= root)
assert(copy.a == copy.b and copy.a[1] == 'shared', 'shared references stay shared')
assert(copy.self == copy and copy.list.back == copy, 'cycles are rebuilt')
assert(#copy.list == 3 and copy[true] == 'yes' and copy[1.5] == 'x')
assert(getmetatable(copy).kind == 'mt' and copy.missing == 'missing!', 'metatable with its function')
)"));
}

TEST_F(PlutoTest, ClosuresKeepSharedUpvalues)
{
    EXPECT_EQ("", lua.run(R"(
local function counter(start)
  local n = start
  local function inc(by) n = n + (by or 1); return n end
  local function get() return n end
  return { inc = inc, get = get }
end
local c = counter(10)
c.inc()
local d = roundTrip(c)
assert(d.get() == 11)
d.inc(5)
assert(d.get() == 16, 'inc and get share one upvalue again')
assert(c.get() == 11, 'the copy is independent of the original')

local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
local f2 = roundTrip(fact)
assert(f2(5) == 120, 'a recursive local function refers to itself')

local g = roundTrip(function(s) print = print; return string.rep(s, 2) end)
assert(g('ab') == 'abab', 'C functions and globals through the permanents')

-- A function with halts persists as its plain code: no HALT word travels.
local code = 'local x = ...\nlocal y = x + 1\nreturn y\n'
local plainFn = loadstring(code, 'halted')
local plain = pluto.persist(perms, plainFn)
assert(debug.sethalt('halted', 2))
assert(pluto.persist(perms, plainFn) == plain)
__halt__ = function() error('a rebuilt function must not halt') end
assert(pluto.unpersist(unperms, plain)(1) == 2)
debug.clearhalt('halted')
)"));
}

TEST_F(PlutoTest, RefusesWhatCannotTravel)
{
    // The message is a fragment looked for anywhere in the error text, so the rows do not depend
    // on the position or the rest of the wording.
    struct Case {
        const char* lua;
        const char* message;
    };
    // In the third row print is a permanent and passes, which leaves os.time as the function
    // refused. The fifth row has no permanents at all, so the function's environment, the globals
    // table, is itself walked and leads to C functions. The unknown permanent is made by
    // persisting print with perms and reading it back with an empty table.
    const Case cases[] = {
        {"pluto.persist(perms, coroutine.create(function() end))", "coroutine"},
        {"pluto.persist(perms, { co = coroutine.create(function() end) })", "coroutine"},
        {"pluto.persist(perms, { print, os.time })", "C function"},
        {"pluto.persist(perms, io.stdout)", "userdata"},
        {"pluto.persist({}, function() return x end)", "C function"},  // _G holds them
        {"local t = {} for i = 1, 300 do t = { t } end pluto.persist(perms, t)", "nested too deeply"},
        {"pluto.unpersist({}, pluto.persist(perms, print))", "unknown permanent"},
        {"pluto.unpersist(unperms, 'not pluto')", "not a persisted value"},
        {"pluto.persist(perms)", "bad argument #2"},
        {"pluto.unpersist(unperms, {})", "bad argument #2"},
    };
    // A chunk that succeeds returns an empty string, in which no fragment is found, so a value
    // wrongly accepted fails its row too.
    for (const Case& c : cases) {
        std::string error = lua.run(c.lua);
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.lua << " -> " << error;
    }
}

// In the check of the whole value, copy.f runs twice: the upvalue goes from 5 to 6 inside select
// and then to 7, the number compared. The damage loop starts at byte 6 because the magic takes the
// first five. Adding 0x55 modulo 256 changes every byte value, so no round repeats the good data.
// The result of calling a damaged function is ignored, since an error is as acceptable there as a
// value.
TEST_F(PlutoTest, DamagedInputFailsCleanly)
{
    // Every proper prefix of a rich value, and the value with a byte added,
    // must fail with an error, never crash or leak (run under ASan too).
    EXPECT_EQ("", lua.run(R"(
local shared = { 1 }
local up = 5
local value = { shared, shared, f = function(a) up = up + a; return up, shared end,
                s = string.rep('x', 40), mt = setmetatable({}, { __index = shared }) }
value.me = value
local data = pluto.persist(perms, value)
for n = 0, #data - 1 do
  local ok, err = pcall(pluto.unpersist, unperms, data:sub(1, n))
  assert(not ok and type(err) == 'string', 'prefix ' .. n)
end
assert(not pcall(pluto.unpersist, unperms, data .. '\0'))
local copy = pluto.unpersist(unperms, data)
assert(copy.me == copy and copy[1] == copy[2] and select(2, copy.f(1)) == copy[1] and copy.f(1) == 7)

-- Every single byte flipped: whatever comes back must be refused or usable.
for i = 6, #data do
  local damaged = data:sub(1, i - 1) .. string.char((data:byte(i) + 0x55) % 256) .. data:sub(i + 1)
  local ok, v = pcall(pluto.unpersist, unperms, damaged)
  if ok and type(v) == 'table' and type(v.f) == 'function' then pcall(v.f, 1) end
end
)"));
}

// Instruction words follow the Lua 5.1 layout: opcode from bit 0, A from bit 6, C from bit 14 and
// B from bit 23, so 30 + 2^23 is RETURN with B = 1. The function's environment is the permanent
// 'G', where "nothere" is nil, hence the failed call. A NEWTABLE size of 235 is 29 * 8 + 3 and
// decodes as (8 + 3) << (29 - 1), which is 2952790016 and above the int maximum of 2147483647.
TEST_F(PlutoTest, CraftedInputIsRefused)
{
    // Hand-made strings: magic, then a value.
    EXPECT_EQ("", lua.run(R"(
local magic = '\27QPL\1'
local function u32(n) return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, math.floor(n / 16777216) % 256) end
local function fails(data, text)
  local ok, err = pcall(pluto.unpersist, unperms, data)
  assert(not ok and err:find(text, 1, true), text .. ': ' .. tostring(err))
end
fails(magic .. '\4' .. u32(4000000000), 'truncated')
fails(magic .. '\8' .. u32(1), 'bad reference')
fails(magic .. '\5\0\0\0\9', 'table index is nil')
fails(magic .. '\99', 'bad value tag')
-- A function without source or lines, whose code is the given words and
-- whose one constant is the string "nothere".
local function fn(words, count)
  local code = ''
  for _, w in ipairs(words) do code = code .. u32(w) end
  return magic .. '\6' .. u32(0xFFFFFFFF) .. u32(0) .. u32(0) .. '\0\0\2\2'
      .. u32(count or #words) .. code .. u32(1) .. '\4' .. u32(7) .. 'nothere'
      .. u32(0) .. u32(0) .. u32(0) .. u32(0) .. '\7\4' .. u32(1) .. 'G'
end
local ret = 30 + 2^23  -- RETURN A=0 B=1
local call = 28 + 2^14 + 2^23  -- CALL A=0 B=1 C=1
local getglobal = 5  -- GETGLOBAL A=0 K(0)
assert(type(pluto.unpersist(unperms, fn({ ret }))) == 'function', 'the well-formed one loads')
fails(fn({ 38 }), 'bad code')  -- HALT index 0: no halt table to go with it
fails(fn({ ret }, 100000000), 'count larger than the data')
-- Its error message names a source even though none was written.
local ok, err = pcall(pluto.unpersist(unperms, fn({ getglobal, call, ret })))
assert(not ok and err:find('?:0: attempt to call', 1, true), err)
-- NEWTABLE size operands whose decoded size passes the width of int (11 << 28): running the
-- function fails with a Lua error about the size.
local function newtable(b, c) return 10 + c * 2^14 + b * 2^23 end
for _, case in ipairs({ { newtable(235, 0), 'block too big' }, { newtable(0, 235), 'table overflow' } }) do
  local ok, err = pcall(pluto.unpersist(unperms, fn({ case[1], ret })))
  assert(not ok and err:find(case[2], 1, true), case[2] .. ': ' .. tostring(err))
end
)"));
}

} // namespace
} // namespace quorvel
