// A Lua state for tests: opens the standard libraries, runs Lua text and
// reports the first error, so each test reads as the Lua it checks.
#pragma once

#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace quorvel::test {

class LuaRunner {
public:
    LuaRunner()
        : L(luaL_newstate())
    {
        luaL_openlibs(L);
    }
    ~LuaRunner() { lua_close(L); }
    LuaRunner(const LuaRunner&) = delete;
    LuaRunner& operator=(const LuaRunner&) = delete;

    // Runs a chunk named `name`; returns "" on success, else the error text.
    std::string run(const std::string& text, const std::string& name = "=test")
    {
        std::string error;
        if (luaL_loadbuffer(L, text.data(), text.size(), name.c_str()) != 0
            || lua_pcall(L, 0, 0, 0) != 0) {
            const char* message = lua_tostring(L, -1);
            error = message ? message : "(error object is not a string)";
            lua_pop(L, 1);
        }
        return error;
    }

    // The global `name` as a number (for results the Lua text stored).
    double number(const char* name)
    {
        lua_getglobal(L, name);
        double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }

    std::string string(const char* name)
    {
        lua_getglobal(L, name);
        size_t size = 0;
        const char* text = lua_tolstring(L, -1, &size);
        std::string value = text ? std::string(text, size) : std::string("<nil>");
        lua_pop(L, 1);
        return value;
    }

    lua_State* const L;
};

} // namespace quorvel::test
