// pluto.unpersist on arbitrary bytes. A value that comes back is used: its
// functions are called (with an instruction budget), since rebuilt code that
// passed the checker must also run safely.
//
// Rebuilt code may call whatever the state offers, so the state offers only
// what rebuilt values need: the base functions without the file ones, table,
// string and math; never io, os or package. Work done inside C functions is
// bounded too: memory by the allocator, and string.rep (the one library loop
// that can run long without allocating) by its count. The pattern functions
// are left out: this Lua's matcher bounds neither its backtracking nor its
// recursion, which would only find the stock library's limits.
#include "lua/Pluto.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace {

constexpr size_t kMemoryBudget = size_t(64) << 20;
constexpr lua_Number kLongestRep = 1 << 20;

struct Budget {
    size_t used = 0;
};

void* boundedAlloc(void* ud, void* block, size_t oldSize, size_t newSize)
{
    auto* budget = static_cast<Budget*>(ud);
    if (newSize == 0) {
        budget->used -= oldSize;
        std::free(block);
        return nullptr;
    }
    if (newSize > oldSize && newSize - oldSize > kMemoryBudget - budget->used)
        return nullptr; // Lua raises its memory error
    void* grown = std::realloc(block, newSize);
    if (grown)
        budget->used = budget->used - oldSize + newSize;
    return grown;
}

void stopRunaway(lua_State* L, lua_Debug*)
{
    luaL_error(L, "instruction budget spent");
}

int boundedRep(lua_State* L)
{
    luaL_checkstring(L, 1);
    if (luaL_checknumber(L, 2) > kLongestRep)
        return luaL_error(L, "rep count over the fuzzing bound");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

void openLibraries(lua_State* L)
{
    const lua_CFunction openers[] = { luaopen_base, luaopen_table, luaopen_string, luaopen_math };
    for (lua_CFunction open : openers) {
        lua_pushcfunction(L, open);
        lua_call(L, 0, 0);
    }
    for (const char* name : { "dofile", "loadfile" }) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, "string");
    for (const char* name : { "find", "match", "gmatch", "gsub" }) {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    lua_getfield(L, -1, "rep");
    lua_pushcclosure(L, boundedRep, 1);
    lua_setfield(L, -2, "rep");
    lua_pop(L, 1);
    luaopen_pluto(L);
    lua_settop(L, 0);
}

// Unpersists the string at index 2 with the permanents at index 1 and calls
// every function found at the top level of the result.
int run(lua_State* L)
{
    lua_getglobal(L, "pluto");
    lua_getfield(L, -1, "unpersist");
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    int value = lua_gettop(L);
    lua_sethook(L, stopRunaway, LUA_MASKCOUNT, 100000);
    if (lua_isfunction(L, value)) {
        lua_pushvalue(L, value);
        lua_pcall(L, 0, 0, 0);
    } else if (lua_istable(L, value)) {
        lua_pushnil(L);
        while (lua_next(L, value)) {
            if (lua_isfunction(L, -1)) {
                lua_pushvalue(L, -1);
                if (lua_pcall(L, 0, 0, 0) != 0)
                    lua_pop(L, 1);  // the error; key and value stay for lua_next
            }
            lua_pop(L, 1);
        }
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Budget budget;
    lua_State* L = lua_newstate(boundedAlloc, &budget);
    if (!L)
        return 0;
    openLibraries(L);

    lua_pushcfunction(L, run);
    lua_newtable(L);  // the permanents: key -> value
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "G");
    lua_getglobal(L, "print");
    lua_setfield(L, -2, "print");
    // Lua copies with memcpy, which must not see the null of an empty input.
    lua_pushlstring(L, size ? reinterpret_cast<const char*>(data) : "", size);
    lua_pcall(L, 2, 0, 0);
    lua_close(L);
    return 0;
}
