// pluto.unpersist on arbitrary bytes. A value that comes back is used: its
// functions are called (with an instruction budget), since rebuilt code that
// passed the checker must also run safely.
#include "lua/Pluto.h"

#include <cstddef>
#include <cstdint>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace {

void stopRunaway(lua_State* L, lua_Debug*)
{
    luaL_error(L, "instruction budget spent");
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
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaopen_pluto(L);
    lua_settop(L, 0);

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
