// One call of an engine method from Lua: the argument count checked, the engine object and the API
// found, and the shared conventions for arguments and messages.
#pragma once

#include "engine/LuaEngineApi.h"
#include "engine/Quorvel.h"
#include "lua/Lua.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <string>

namespace quorvel {

class CLuaApiCall {
public:
    // argc is the number of arguments after the engine object. A different count is the binding's
    // Lua error, as is a first argument that is not the engine object (a method taken off it).
    CLuaApiCall(lua_State* L_, int argc)
        : L(L_)
        , api(*static_cast<CLuaEngineApi*>(lua_touserdata(L_, lua_upvalueindex(1))))
        , engine(api.engine)
        , lua(CLua::checkEngineObject(L_, 1))
    {
        if (lua_gettop(L) != argc + 1)
            luaL_error(L, "wrong number of arguments: %d expected after the engine object", argc);
    }

    // The method's bad-argument line; the method answers nil (results) or nothing.
    int bad(const char* method, int results)
    {
        std::string text = method;
        text += "の引数が不正です";
        lua.logMessage(L, 1, text.c_str());
        return nilResults(results);
    }
    int fail(const char* utf8Message, int results)
    {
        lua.logMessage(L, 1, utf8Message);
        return nilResults(results);
    }
    int nilResults(int results)
    {
        for (int i = 0; i < results; ++i)
            lua_pushnil(L);
        return results;
    }

    bool isString(int index) const { return lua_type(L, index) == LUA_TSTRING; }
    bool isNumber(int index) const { return lua_type(L, index) == LUA_TNUMBER; }
    std::string string(int index) const
    {
        size_t size = 0;
        const char* text = lua_tolstring(L, index, &size);
        return std::string(text, size);
    }
    // Script numbers are 32-bit: the fraction dropped toward zero, values past the range held at
    // its ends (a cast of such a double would be undefined).
    static int toInt(double value)
    {
        if (std::isnan(value))
            return 0;
        if (value >= 2147483647.0)
            return 2147483647;
        if (value <= -2147483648.0)
            return -2147483647 - 1;
        return static_cast<int>(value);
    }
    int integer(int index) const { return toInt(lua_tonumber(L, index)); }
    // Whether the key on the stack (below its value) is this string.
    bool keyIs(const char* name) const
    {
        return lua_type(L, -2) == LUA_TSTRING && std::string(lua_tostring(L, -2)) == name;
    }

    lua_State* L;
    CLuaEngineApi& api;
    CQuorvel& engine;
    CLua& lua;
};

} // namespace quorvel
