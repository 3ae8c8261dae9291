// The engine's Lua entry points: calls by dotted name, the filters, and errors that must come back
// as a message instead of ending the program.
#include "lua/Lua.h"

#include "core/Charset.h"
#include "platform/EndRequest.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/EngineFixture.h"

extern "C" {
#include "lua.h"
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

using namespace quorvel;

#ifdef QUORVEL_ADDRESS_SPACE_LIMITS
// A state made where memory has run out, at any point of opening its libraries, is memory that ran
// out (std::bad_alloc, which the program tells), never a crash or the library's own exit. In a child
// whose heap is filled up to its limit, then given back some kilobytes.
TEST(LuaHost, AStateWithoutMemoryIsToldAsMemoryThatRanOut)
{
    for (int kilobytes : { 0, 4, 16, 64, 256, 1024 }) {
        SCOPED_TRACE(kilobytes);
        const int status = test::exitStatusWithAddressSpaceMargin(std::size_t(2) << 20, [kilobytes] {
            // Each block holds the one before it, so that filling the heap takes no memory of its own;
            // the small blocks take the crumbs the large ones leave.
            auto fill = [](std::size_t size) {
                void* filled = nullptr;
                while (void* block = std::malloc(size)) {
                    *static_cast<void**>(block) = filled;
                    filled = block;
                }
                return filled;
            };
            void* filled = fill(1024);
            fill(sizeof(void*));
            for (int i = 0; i < kilobytes && filled; ++i) {
                void* before = *static_cast<void**>(filled);
                std::free(filled);
                filled = before;
            }
            try {
                CLua lua(CHARSET_UTF_8);
                return lua.doString("x = 1") ? 4 : 0;
            } catch (const std::bad_alloc&) {
                return 3;
            }
        });
        EXPECT_TRUE(status == 0 || status == 3) << "0: made; 3: told as memory that ran out; got " << status;
        if (kilobytes == 0) {
            EXPECT_EQ(status, 3) << "no memory at all";
        }
        if (kilobytes == 1024) {
            EXPECT_EQ(status, 0) << "room for a state";
        }
    }
}
#endif

TEST(LuaHost, CallFunctionByDottedName)
{
    CLua lua(CHARSET_UTF_8);
    ASSERT_FALSE(lua.doString("a = { b = { c = function(e, t) got = tostring(e) .. ':' .. (t and t.k or 'none') end } }\n"
                              "a.n = 5\n"
                              "meta = setmetatable({}, { __index = function() error('no such key') end })"))
        << lua.message;
    // Functions written in a script file's [lua] block, whose first line is line 10 of main.vsc.
    ASSERT_FALSE(lua.doScriptChunk("\n"
                                   "function onclick(e, t)\n"
                                   "  local seen = nil\n"
                                   "  return seen.x\n"
                                   "end\n"
                                   "function raise(e) error('bad click') end\n"
                                   "function raiseAtCaller(e) error('caller', 2) end\n"
                                   "function viaCaller(e) raiseAtCaller(e) end\n",
                                   "main.vsc", 10))
        << lua.message;

    EXPECT_FALSE(lua.callFunction("a.b.c", {}));
    ASSERT_FALSE(lua.doString("assert(got == 'Engine Object:none', got)")) << "only the engine object without params";
    EXPECT_FALSE(lua.callFunction("a.b.c", { { "k", "v" } }));
    ASSERT_FALSE(lua.doString("assert(got == 'Engine Object:v', got)")) << lua.message;

    struct CCase {
        const char* name;
        const char* message;
    };
    const CCase cases[] = {
        { "missing", "指定されたfunctionが見つかりません" },
        { "", "指定されたfunctionが見つかりません" },
        { "a.b", "指定されたfunctionが見つかりません" },
        { "a.n", "指定されたfunctionが見つかりません" },
        { "a.n.x", "attempt to index" },
        { "meta.f", "no such key" },
        // An error in a function of a script file names the file and line where it stands.
        { "onclick", "main.vsc(13): attempt to index local 'seen' (a nil value)" },
        { "raise", "main.vsc(15): bad click" },
        { "viaCaller", "main.vsc(17): caller" },
    };
    for (const CCase& c : cases) {
        lua.message.clear();
        EXPECT_TRUE(lua.callFunction(c.name, {})) << c.name;
        EXPECT_NE(lua.message.find(c.message), std::string::npos) << c.name << ": " << lua.message;
    }
    EXPECT_EQ(lua.message.find("[string"), std::string::npos) << "no chunk name is left: " << lua.message;

    CLua sjis(CHARSET_SHIFT_JIS);
    EXPECT_TRUE(sjis.callFunction("missing", {}));
    EXPECT_EQ(sjis.message, utf8ToSjis("指定されたfunctionが見つかりません")) << "in the engine's character set";
}

TEST(LuaHost, ErrorsOfAnyValueComeBackAsText)
{
    CLua lua(CHARSET_UTF_8);
    EXPECT_TRUE(lua.doString("error({})"));
    EXPECT_NE(lua.message.find("table"), std::string::npos) << lua.message;
    EXPECT_TRUE(lua.doString("x = = 1"));
    EXPECT_NE(lua.message.find("x = = 1"), std::string::npos) << "the chunk is named by its text: " << lua.message;

    // A chunk of a script file, failing as it compiles or as it runs, names the script's file and line,
    // whatever Lua made of the chunk's first line in its own name for it.
    struct CCase {
        const char* chunk;
        const char* message;
    };
    const CCase cases[] = {
        { "\nx = 1\ny = = 2\n", "main.vsc(6): unexpected symbol near '='" },
        { "x = 1 -- a first line long enough for Lua to cut it short in the chunk's name\ny = = 2",
          "main.vsc(5): unexpected symbol near '='" },
        { "\n\nlocal t = nil\nprint(t.x)\n", "main.vsc(7): attempt to index local 't' (a nil value)" },
    };
    for (const CCase& c : cases) {
        EXPECT_TRUE(lua.doScriptChunk(c.chunk, "main.vsc", 4)) << c.chunk;
        EXPECT_EQ(lua.message, c.message) << c.chunk;
    }
}

// Code that runs when the program is asked to end stops, whatever it catches on the way out; code that
// starts after the request (the exit save's hooks) runs as ever.
TEST(LuaHost, AnEndRequestStopsTheRunningCodeThroughItsOwnPcalls)
{
    CLua lua(CHARSET_UTF_8);
    lua_register(lua.getState(), "askEnd", [](lua_State*) {
        requestEnd();
        return 0;
    });
    ASSERT_FALSE(lua.doString("function spin() while true do end end\n"
                              "halted = loadstring('local a = 1\\nlocal b = 2', 'halted')\n"
                              "function swallow() while true do pcall(spin) end end\n"
                              "inner = coroutine.create(swallow)"))
        << lua.message;
    const char* const chunks[] = {
        "askEnd() spin()",
        "askEnd() swallow()",
        // A thread made before the request carries the hook too, and so does one made after it.
        "askEnd() while true do pcall(coroutine.resume, inner) end",
        "askEnd() local later = coroutine.wrap(swallow) while true do pcall(later) end",
        "askEnd() while true do pcall(error, 'again') end",
        // A message handler runs with the hooks off when the stop raises in the hook, and one that never
        // returns would hold the program: the stop passes by it, also one of an error of the code.
        "askEnd() xpcall(spin, spin)",
        "askEnd() while true do xpcall(function() error('own') end, spin) end",
        // Lua called back by a C function stops inside it.
        "askEnd() string.gsub(('x'):rep(10), '.', spin)",
        "askEnd() table.sort({ 3, 2, 1 }, function(a, b) spin() end)",
        // A pattern that backtracks for longer than any program runs is asked inside the matcher.
        "askEnd() string.find(('a'):rep(40), ('a*'):rep(40) .. 'b')",
        "askEnd() while true do pcall(string.gsub, ('a'):rep(40), ('a*'):rep(40) .. 'b', '') end",
        // Code that Lua runs with the hooks off: a finalizer, a breakpoint's handler.
        "local p = newproxy(true) getmetatable(p).__gc = spin p = nil askEnd() collectgarbage()",
        "function __halt__() spin() end debug.sethalt('halted', 2) askEnd() halted()",
    };
    for (const char* chunk : chunks) {
        SCOPED_TRACE(chunk);
        EXPECT_TRUE(lua.doString(chunk));
        EXPECT_TRUE(lua.wasCutShort()) << lua.message;
        EXPECT_FALSE(lua.doString("local n = 0 for i = 1, 100000 do n = n + i end done = n"))
            << "started after the request: " << lua.message;
        resetEndRequest();
    }
    EXPECT_TRUE(lua.doString("error('plain')"));
    EXPECT_FALSE(lua.wasCutShort()) << "an error of the code is its own";
    EXPECT_FALSE(lua.ranOutOfAfterEndTime());
}

// Code that starts after the end was requested (the exit save's onSave hook, a log filter) runs, but all
// of it together only for a bounded time: then it is stopped like the code the end found running, also
// in a message handler or a pattern that never ends, and so is every later call.
TEST(LuaHost, CodeStartedAfterTheEndHasABoundedTime)
{
    CLua lua(CHARSET_UTF_8);
    ASSERT_FALSE(lua.doString("function spin() while true do end end")) << lua.message;
    requestEnd();
    const char* const chunks[] = {
        "xpcall(function() error('own') end, spin)",
        "spin()",
        "string.find(('a'):rep(40), ('a*'):rep(40) .. 'b')",
    };
    for (const char* chunk : chunks) {
        SCOPED_TRACE(chunk);
        EXPECT_TRUE(lua.doString(chunk));
        EXPECT_TRUE(lua.wasCutShort()) << lua.message;
        EXPECT_TRUE(lua.ranOutOfAfterEndTime());
        EXPECT_NE(lua.message.find("ran past the 2000 ms"), std::string::npos) << lua.message;
    }
    resetEndRequest();
    EXPECT_FALSE(lua.doString("local n = 0 for i = 1, 100000 do n = n + i end")) << "no end, no bound: " << lua.message;
    EXPECT_FALSE(lua.ranOutOfAfterEndTime());

    // The finalizers that run as the state closes are Lua after the end too.
    CLua closing(CHARSET_UTF_8);
    ASSERT_FALSE(closing.doString("kept = newproxy(true) getmetatable(kept).__gc = function() while true do end end"));
}

TEST(LuaHost, FiltersAndTheirResults)
{
    CEngineFixture game;
    game.write("main.vsc", "[s]\n");
    ASSERT_FALSE(game.boot());
    CLua& lua = *game.engine->lua;
    int result = 7;
    EXPECT_FALSE(lua.callTagFilter("wait", {}, result));
    EXPECT_EQ(result, 7) << "no filter leaves the result";

    ASSERT_FALSE(lua.doString("function install(e)\n"
                              "  e:setTagFilter({ wait = function(e, p) return tonumber(p.r) end, odd = 'text' })\n"
                              "  e:setEventFilter(function(e, name, p) return name == 'h' and 2.9 or nil end)\n"
                              "  e:setLogFilter(function(e, line) error('bad') end)\n"
                              "  e:setTagFilter(42)\n"
                              "end"));
    ASSERT_FALSE(lua.callFunction("install", {})) << lua.message;
    EXPECT_NE(game.takeLog().find("setTagFilterの引数が不正です"), std::string::npos);

    result = 0;
    EXPECT_FALSE(lua.callTagFilter("wait", { { "r", "1" } }, result));
    EXPECT_EQ(result, 1);
    result = 5;
    EXPECT_FALSE(lua.callTagFilter("wait", {}, result));
    EXPECT_EQ(result, 0) << "nil counts as 0; a bad argument did not replace the filter";
    result = 5;
    EXPECT_FALSE(lua.callTagFilter("odd", {}, result));
    EXPECT_EQ(result, 5) << "an entry that is no function is no filter";

    EXPECT_FALSE(lua.callEventFilter("h", {}, result));
    EXPECT_EQ(result, 2) << "the fraction is dropped";
    EXPECT_FALSE(lua.callEventFilter("other", {}, result));
    EXPECT_EQ(result, 0);

    EXPECT_TRUE(lua.callLogFilter("line", result));
    EXPECT_NE(lua.message.find("bad"), std::string::npos);
}
