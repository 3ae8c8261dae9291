/*
 * Binds the two Lua calls to a writer or reader that exists for one call and leaves its single
 * result on top of the stack.
 */
#include "lua/Pluto.h"

#include "lua/LuaInternals.h"
#include "lua/PlutoReader.h"
#include "lua/PlutoWriter.h"

namespace {

int persist(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    quorvel::CPlutoWriter writer(L, 1);
    writer.persist(2);
    return 1;
}

int unpersist(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    size_t size = 0;
    const char* data = luaL_checklstring(L, 2, &size);
    // Keeps the string in slot 2, so the collector cannot free the bytes being read.
    lua_settop(L, 2);
    quorvel::CPlutoReader reader(L, 1, data, size);
    reader.unpersist();
    return 1;
}

const luaL_Reg plutoFunctions[] = {
    {"persist", persist},
    {"unpersist", unpersist},
    {nullptr, nullptr},
};

} // namespace

extern "C" int luaopen_pluto(lua_State* L)
{
    luaL_register(L, "pluto", plutoFunctions);
    return 1;
}
