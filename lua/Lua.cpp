#include "lua/Lua.h"

#include "core/Charset.h"
#include "lua/Pluto.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include <cmath>
#include <vector>

namespace quorvel {

namespace {

const char* const ENGINE_METATABLE = "quorvel.CLua";

// The one fixed message of this class, held in UTF-8.
const char* const FUNCTION_NOT_FOUND = "指定されたfunctionが見つかりません";

CLua* engineOf(lua_State* L)
{
    auto* holder = static_cast<CLua**>(luaL_checkudata(L, 1, ENGINE_METATABLE));
    return *holder;
}

// A filter is replaced, never removed: a bad argument leaves the old one. (Its message reaches
// the log once the full host routes API messages to the engine.)
void replaceFilter(lua_State* L, int& ref, int wantedType)
{
    if (lua_type(L, 2) != wantedType)
        return;
    if (ref != LUA_NOREF)
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    lua_pushvalue(L, 2);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

// A filter's answer as an integer; anything that is not a number counts as 0.
int resultOf(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TNUMBER)
        return 0;
    double value = lua_tonumber(L, index);
    if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0)
        return 0;
    return static_cast<int>(value);
}

} // namespace

CLua::CLua(int engineCharset)
    : charset(engineCharset)
    , engineRef(LUA_NOREF)
    , tagFilter(LUA_NOREF)
    , eventFilter(LUA_NOREF)
    , logFilter(LUA_NOREF)
{
    state = luaL_newstate();
    luaL_openlibs(state);
    luaopen_pluto(state);
    lua_pop(state, 1);

    // The engine object every called function receives first: a userdata, so that Lua code can
    // neither change its methods nor make another one.
    static const luaL_Reg methods[] = {
        { "setTagFilter", luaSetTagFilter },
        { "setEventFilter", luaSetEventFilter },
        { "setLogFilter", luaSetLogFilter },
        { nullptr, nullptr },
    };
    auto* holder = static_cast<CLua**>(lua_newuserdata(state, sizeof(CLua*)));
    *holder = this;
    luaL_newmetatable(state, ENGINE_METATABLE);
    lua_newtable(state);
    luaL_register(state, nullptr, methods);
    lua_setfield(state, -2, "__index");
    lua_pushcfunction(state, luaToString);
    lua_setfield(state, -2, "__tostring");
    lua_pushboolean(state, 0);
    lua_setfield(state, -2, "__metatable");
    lua_setmetatable(state, -2);
    engineRef = luaL_ref(state, LUA_REGISTRYINDEX);
}

CLua::~CLua()
{
    for (int ref : { tagFilter, eventFilter, logFilter, engineRef })
        if (ref != LUA_NOREF)
            luaL_unref(state, LUA_REGISTRYINDEX, ref);
    lua_close(state);
}

bool CLua::protectedCall(int argc, int nresults)
{
    if (lua_pcall(state, argc, nresults, 0) == 0)
        return false;
    if (lua_type(state, -1) == LUA_TSTRING) {
        message = lua_tostring(state, -1);
    } else {
        message = "(error object is a ";
        message += luaL_typename(state, -1);
        message += " value)";
    }
    lua_pop(state, 1);
    return true;
}

void CLua::pushEngine()
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, engineRef);
}

void CLua::pushParams(const Params& params)
{
    lua_createtable(state, 0, static_cast<int>(params.size()));
    for (const auto& [key, value] : params) {
        lua_pushlstring(state, key.data(), key.size());
        lua_pushlstring(state, value.data(), value.size());
        lua_rawset(state, -3);
    }
}

bool CLua::doString(const std::string& chunk)
{
    if (luaL_loadbuffer(state, chunk.data(), chunk.size(), chunk.c_str()) != 0) {
        message = lua_tostring(state, -1) ? lua_tostring(state, -1) : "(error object is not a string)";
        lua_pop(state, 1);
        return true;
    }
    return protectedCall(0, 0);
}

// Stack: path parts as one table, engine, params or nil. Returns true when the function was found.
// Runs inside a protected call because indexing may run metamethods that raise errors.
int CLua::callByPath(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    int parts = static_cast<int>(lua_objlen(L, 1));
    for (int i = 1; i <= parts; ++i) {
        lua_rawgeti(L, 1, i);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (lua_isnil(L, -1) || (lua_isboolean(L, -1) && !lua_toboolean(L, -1))) {
            lua_pushboolean(L, 0);
            return 1;
        }
    }
    if (!lua_isfunction(L, -1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushvalue(L, 2);
    int argc = 1;
    if (!lua_isnil(L, 3)) {
        lua_pushvalue(L, 3);
        argc = 2;
    }
    lua_call(L, argc, 0);
    lua_pushboolean(L, 1);
    return 1;
}

bool CLua::callFunction(const std::string& dottedName, const Params& params)
{
    std::vector<std::string> parts;
    splitStringPlain(dottedName.c_str(), parts, ".", charset);
    if (parts.empty())
        parts.emplace_back();

    lua_pushcfunction(state, callByPath);
    lua_createtable(state, static_cast<int>(parts.size()), 0);
    for (size_t i = 0; i < parts.size(); ++i) {
        lua_pushlstring(state, parts[i].data(), parts[i].size());
        lua_rawseti(state, -2, static_cast<int>(i + 1));
    }
    pushEngine();
    if (params.empty())
        lua_pushnil(state);
    else
        pushParams(params);
    if (protectedCall(3, 1))
        return true;
    bool found = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    if (!found) {
        message = charset == CHARSET_SHIFT_JIS ? utf8ToSjis(FUNCTION_NOT_FOUND) : FUNCTION_NOT_FOUND;
        return true;
    }
    return false;
}

// Stack: filter table, tag name, engine, params. Returns the function's result, or nothing when
// the table has no function for the name.
int CLua::callTagFilterProtected(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_gettable(L, 1);
    if (!lua_isfunction(L, -1))
        return 0;
    lua_pushvalue(L, 3);
    lua_pushvalue(L, 4);
    lua_call(L, 2, 1);
    return 1;
}

bool CLua::callTagFilter(const std::string& name, const Params& params, int& result)
{
    if (tagFilter == LUA_NOREF)
        return false;
    int base = lua_gettop(state);
    lua_pushcfunction(state, callTagFilterProtected);
    lua_rawgeti(state, LUA_REGISTRYINDEX, tagFilter);
    lua_pushlstring(state, name.data(), name.size());
    pushEngine();
    pushParams(params);
    if (protectedCall(4, LUA_MULTRET))
        return true;
    if (lua_gettop(state) > base)
        result = resultOf(state, base + 1);
    lua_settop(state, base);
    return false;
}

bool CLua::callEventFilter(const std::string& name, const Params& params, int& result)
{
    if (eventFilter == LUA_NOREF)
        return false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, eventFilter);
    pushEngine();
    lua_pushlstring(state, name.data(), name.size());
    pushParams(params);
    if (protectedCall(3, 1))
        return true;
    result = resultOf(state, -1);
    lua_pop(state, 1);
    return false;
}

bool CLua::callLogFilter(const std::string& line, int& result)
{
    if (logFilter == LUA_NOREF)
        return false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, logFilter);
    pushEngine();
    lua_pushlstring(state, line.data(), line.size());
    if (protectedCall(2, 1))
        return true;
    result = resultOf(state, -1);
    lua_pop(state, 1);
    return false;
}

int CLua::luaSetTagFilter(lua_State* L)
{
    CLua* lua = engineOf(L);
    replaceFilter(L, lua->tagFilter, LUA_TTABLE);
    return 0;
}

int CLua::luaSetEventFilter(lua_State* L)
{
    CLua* lua = engineOf(L);
    replaceFilter(L, lua->eventFilter, LUA_TFUNCTION);
    return 0;
}

int CLua::luaSetLogFilter(lua_State* L)
{
    CLua* lua = engineOf(L);
    replaceFilter(L, lua->logFilter, LUA_TFUNCTION);
    return 0;
}

int CLua::luaToString(lua_State* L)
{
    lua_pushliteral(L, "Engine Object");
    return 1;
}

} // namespace quorvel
