#include "lua/Lua.h"

#include "core/Charset.h"
#include "lua/ILuaHost.h"
#include "lua/Pluto.h"
#include "platform/EndRequest.h"
#include "platform/QuitPending.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

extern "C" int luaopen_socket_core(lua_State* L);

namespace quorvel {

namespace {

const char* const ENGINE_METATABLE = "quorvel.CLua";

// The registry key of the message handler of protected calls: the address of this byte.
const char ERROR_HANDLER_KEY = 0;

// The one fixed message of this class, held in UTF-8.
const char* const FUNCTION_NOT_FOUND = "指定されたfunctionが見つかりません";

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

// How often the running code asks whether the program is to end: every that many VM instructions,
// a few tens of microseconds of Lua. The pending window events (a close, Alt+F4, the display gone),
// which only the window thread can read, are looked at every that many milliseconds at most.
constexpr int END_CHECK_INSTRUCTIONS = 10000;
constexpr int64_t EVENT_POLL_MILLISECONDS = 20;

// What a stopped call reports; the engine does not log it, since nothing in the game failed.
const char* const STOPPED_BY_END = "the program is ending: the Lua code was stopped";

// Lua that begins after the end was requested (the exit save's onSave hook, a log filter) runs, so that
// the exit save holds what it sets; all of it together may take this long, so that the end still comes.
constexpr int64_t AFTER_END_MILLISECONDS = 2000;
const char* const OUT_OF_AFTER_END_TIME = "the program is ending and the Lua code ran past the 2000 ms it may take "
                                          "then: it was stopped";

int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CLua::CLua(int engineCharset, ILuaHost* host_)
    : charset(engineCharset)
    , host(host_)
    , engineRef(LUA_NOREF)
    , methodsRef(LUA_NOREF)
    , tagFilter(LUA_NOREF)
    , eventFilter(LUA_NOREF)
    , logFilter(LUA_NOREF)
{
    // A state the allocator cannot make, or whose libraries find no memory, is memory that ran out,
    // told as everywhere else; left to itself the library would end the program from its panic.
    state = luaL_newstate();
    if (state == nullptr)
        throw std::bad_alloc();
    // The allocator's user data (unused by the standard allocator) leads the hook to this object from
    // any thread of the state. Threads made later (coroutines) take the hook of the thread that made them.
    lua_setallocf(state, lua_getallocf(state, nullptr), this);
    lua_sethook(state, checkEnd, LUA_MASKCOUNT, END_CHECK_INSTRUCTIONS);
    // Asked too where no hook fires: a pattern can backtrack for longer than any program runs, and a
    // finalizer runs with the hooks off.
    lua_setstopcheck(state, checkEndInLibrary);
    if (lua_cpcall(state, openState, this) != 0) {
        lua_close(state);
        state = nullptr;
        throw std::bad_alloc();
    }
}

// What every state holds before the game's code runs, opened in a protected call: the only error
// it can meet is memory that runs out.
int CLua::openState(lua_State* L)
{
    CLua* self = static_cast<CLua*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    // The standard libraries in the library's own order: base, package, table, io, os, string,
    // math, debug (with the halt additions of our patched Lua).
    luaL_openlibs(L);

    // The engine object every called function receives first: a userdata, so that Lua code can
    // neither change its methods nor make another one (no constructor is offered).
    auto* holder = static_cast<CLua**>(lua_newuserdata(L, sizeof(CLua*)));
    *holder = self;
    luaL_newmetatable(L, ENGINE_METATABLE);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    self->methodsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, luaToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    self->engineRef = luaL_ref(L, LUA_REGISTRYINDEX);

    luaopen_pluto(L);
    lua_pop(L, 1);
    // The Live2D model class registers itself here, on this state, once the Live2D layer exists.
    luaopen_socket_core(L);
    lua_setglobal(L, "socket");

    // Made once: every protected call sets it as its message handler.
    lua_pushlightuserdata(L, const_cast<char*>(&ERROR_HANDLER_KEY));
    lua_pushlightuserdata(L, self);
    lua_pushcclosure(L, placeErrorInScript, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

CLua::~CLua()
{
    for (int ref : { tagFilter, eventFilter, logFilter, methodsRef, engineRef })
        if (ref != LUA_NOREF)
            luaL_unref(state, LUA_REGISTRYINDEX, ref);
    // The finalizers of userdata run as the state closes, at the end of the program: Lua after the end.
    callDepth = 1;
    startedAfterEnd = true;
    if (!afterEndTimeStarted)
        afterEndDeadline = steadyMilliseconds() + AFTER_END_MILLISECONDS;
    lua_close(state);
}

void CLua::registerMethods(const luaL_Reg* methods, void* upvalue)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, methodsRef);
    for (const luaL_Reg* method = methods; method->name; ++method) {
        lua_pushlightuserdata(state, upvalue);
        lua_pushcclosure(state, method->func, 1);
        lua_setfield(state, -2, method->name);
    }
    lua_pop(state, 1);
}

CLua& CLua::checkEngineObject(lua_State* L, int index)
{
    auto* holder = static_cast<CLua**>(luaL_checkudata(L, index, ENGINE_METATABLE));
    return **holder;
}

void CLua::replaceFilter(FILTER which, lua_State* L, int index)
{
    int& ref = which == FILTER_TAG ? tagFilter : which == FILTER_EVENT ? eventFilter : logFilter;
    lua_pushvalue(L, index);
    // The reference lives in the registry every thread of the state shares.
    int newRef = luaL_ref(L, LUA_REGISTRYINDEX);
    if (ref != LUA_NOREF)
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = newRef;
}

void CLua::writeLog(lua_State* L, int level, const std::string& text, bool bare)
{
    if (!host || !host->acceptsLogLevel(level))
        return;
    std::string line(host->logDepth() * 2, ' ');
    if (!bare) {
        // Level 0 is the engine method itself; level 1 is the Lua function that called it.
        lua_Debug ar;
        if (L && lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) && ar.source && ar.source[0] == '@') {
            line += ar.source + 1;
            line += '(';
            line += std::to_string(ar.currentline);
            line += "): ";
        } else {
            line += "Lua: ";
        }
    }
    line += text;
    line += '\n';
    host->debugOutput(line);
}

void CLua::logMessage(lua_State* L, int level, const char* utf8Text)
{
    writeLog(L, level, charset == CHARSET_SHIFT_JIS ? utf8ToSjis(utf8Text) : std::string(utf8Text), false);
}

// Lua names a place in a chunk of a script file by the chunk's first line ('[string "..."]:4:'); the
// author looks for the script's file and line ("main.vsc(12):"). Run as the message handler of the
// protected call, while the stack that raised the error is still there: the function whose place
// begins the message is found on it, and the place is put in the script's terms.
int CLua::placeErrorInScript(lua_State* L)
{
    const CLua* self = static_cast<const CLua*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_type(L, 1) != LUA_TSTRING)
        return 1;
    size_t size = 0;
    const char* text = lua_tolstring(L, 1, &size);
    const std::string_view message(text, size);
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0)
            continue;
        const std::string place = std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ":";
        if (message.substr(0, place.size()) != place)
            continue;
        std::string file;
        int line = 0;
        if (self->scriptPlace(ar.source, ar.currentline, file, line)) {
            const std::string placed = file + "(" + std::to_string(line) + "):" + std::string(message.substr(place.size()));
            lua_pushlstring(L, placed.data(), placed.size());
        }
        break;
    }
    return 1;
}

CLua& CLua::ownerOf(lua_State* L)
{
    void* owner = nullptr;
    lua_getallocf(L, &owner);
    return *static_cast<CLua*>(owner);
}

void CLua::checkEnd(lua_State* L, lua_Debug*)
{
    CLua& self = ownerOf(L);
    if (self.endStopsCall())
        self.raiseStop(L);
    // A thread left raising by a stop that is over goes back to the usual pace.
    if (lua_gethookcount(L) != END_CHECK_INSTRUCTIONS)
        lua_sethook(L, checkEnd, LUA_MASKCOUNT, END_CHECK_INSTRUCTIONS);
}

void CLua::checkEndInLibrary(lua_State* L)
{
    CLua& self = ownerOf(L);
    if (self.endStopsCall())
        self.raiseStop(L);
}

void CLua::raiseStop(lua_State* L)
{
    // From here on every instruction of this thread raises again, until the outermost call returns.
    lua_sethook(L, checkEnd, LUA_MASKCOUNT, 1);
    lua_pushstring(L, startedAfterEnd ? OUT_OF_AFTER_END_TIME : STOPPED_BY_END);
    // Past every message handler: the handler of an xpcall would run with the hooks off (this is one),
    // and one that never returns would hold the program.
    lua_errornohandler(L);
}

bool CLua::endStopsCall()
{
    if (callDepth == 0)
        return false;
    if (stopping)
        return true;
    if (startedAfterEnd) {
        if (steadyMilliseconds() < afterEndDeadline)
            return false;
        stopping = true;
        return true;
    }
    if (!isEndRequested()) {
        const int64_t now = steadyMilliseconds();
        if (now - lastEventPoll < EVENT_POLL_MILLISECONDS)
            return false;
        lastEventPoll = now;
        // On the window thread: a close or Alt+F4 that the game does not take becomes the end request,
        // and a quit already on its way is the end too.
        pollingEvents = true;
        const bool quitPending = isQuitPending();
        pollingEvents = false;
        if (!quitPending)
            return false;
        requestEnd();
    }
    stopping = true;
    return true;
}

bool CLua::protectedCall(int argc, int nresults)
{
    // A call from inside the poll of a running call is an outermost one of its own; the running call
    // goes on (and is stopped) as before once it returns.
    struct CCallState {
        int callDepth;
        bool startedAfterEnd;
        bool stopping;
        int64_t lastEventPoll;
    };
    std::optional<CCallState> interrupted;
    if (pollingEvents) {
        interrupted = CCallState { callDepth, startedAfterEnd, stopping, lastEventPoll };
        pollingEvents = false;
        callDepth = 0;
        stopping = false;
    }
    const bool result = protectedCallAtDepth(argc, nresults);
    if (interrupted) {
        callDepth = interrupted->callDepth;
        startedAfterEnd = interrupted->startedAfterEnd;
        stopping = interrupted->stopping;
        lastEventPoll = interrupted->lastEventPoll;
        pollingEvents = true;
    }
    return result;
}

bool CLua::protectedCallAtDepth(int argc, int nresults)
{
    if (callDepth++ == 0) {
        startedAfterEnd = isEndRequested();
        lastEventPoll = steadyMilliseconds();
        // The time after the end starts with the first call after it, and serves every later one.
        if (!startedAfterEnd)
            afterEndTimeStarted = false;
        else if (!afterEndTimeStarted) {
            afterEndTimeStarted = true;
            afterEndDeadline = lastEventPoll + AFTER_END_MILLISECONDS;
        }
    }
    // The message handler goes below the function and its arguments, and leaves with the call.
    const int handler = lua_gettop(state) - argc;
    lua_pushlightuserdata(state, const_cast<char*>(&ERROR_HANDLER_KEY));
    lua_rawget(state, LUA_REGISTRYINDEX);
    lua_insert(state, handler);
    const int failed = lua_pcall(state, argc, nresults, handler);
    lua_remove(state, handler);
    cutShort = failed != 0 && stopping;
    outOfAfterEndTime = cutShort && startedAfterEnd;
    if (--callDepth == 0)
        stopping = false;
    if (failed == 0)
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

void CLua::pushEngine(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, engineRef);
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
    cutShort = false;
    outOfAfterEndTime = false;
    if (luaL_loadbuffer(state, chunk.data(), chunk.size(), chunk.c_str()) != 0) {
        message = lua_tostring(state, -1) ? lua_tostring(state, -1) : "(error object is not a string)";
        lua_pop(state, 1);
        return true;
    }
    return protectedCall(0, 0);
}

bool CLua::doScriptChunk(const std::string& chunk, const std::string& file, int firstLine)
{
    scriptPlaces[chunk] = { file, firstLine };
    if (luaL_loadbuffer(state, chunk.data(), chunk.size(), chunk.c_str()) == 0)
        return protectedCall(0, 0);
    message = lua_tostring(state, -1) ? lua_tostring(state, -1) : "(error object is not a string)";
    lua_pop(state, 1);
    // A syntax error names the chunk as Lua names a string chunk, '[string "FIRST LINE..."]:L:', with no
    // function to ask for it: the name is found in the message (its first line cut to the room the
    // lexer gives it, whole only when the chunk is one line) and the line read after it.
    const std::string_view source(chunk.c_str()); // the name ends at a NUL, as Lua reads it
    const std::string_view firstLineOfChunk = source.substr(0, std::min(source.find_first_of("\n\r"), source.size()));
    const std::string_view text(message);
    static const std::string_view opening = "[string \"";
    size_t nameEnd = 0;
    if (text.substr(0, opening.size()) == opening) {
        const std::string_view named = text.substr(opening.size());
        for (size_t kept = firstLineOfChunk.size() + 1; kept-- > 0 && nameEnd == 0;) {
            const std::string_view shown = firstLineOfChunk.substr(0, kept);
            const std::string_view ending = kept == source.size() ? "\"]:" : "...\"]:";
            if (named.substr(0, shown.size()) == shown && named.substr(shown.size(), ending.size()) == ending)
                nameEnd = opening.size() + shown.size() + ending.size();
        }
    }
    if (nameEnd != 0) {
        size_t colon = nameEnd;
        while (colon < message.size() && colon - nameEnd < 9 && message[colon] >= '0' && message[colon] <= '9')
            ++colon;
        if (colon > nameEnd && colon < message.size() && message[colon] == ':') {
            const int luaLine = std::stoi(message.substr(nameEnd, colon - nameEnd));
            message = file + "(" + std::to_string(firstLine + luaLine - 1) + "):" + message.substr(colon + 1);
        }
    }
    return true;
}

bool CLua::scriptPlace(const char* source, int luaLine, std::string& file, int& line) const
{
    if (!source || luaLine <= 0)
        return false;
    const auto found = scriptPlaces.find(std::string_view(source));
    if (found == scriptPlaces.end())
        return false;
    file = found->second.file;
    line = found->second.firstLine + luaLine - 1;
    return true;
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
    pushEngine(state);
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
    pushEngine(state);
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
    pushEngine(state);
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
    pushEngine(state);
    lua_pushlstring(state, line.data(), line.size());
    if (protectedCall(2, 1))
        return true;
    result = resultOf(state, -1);
    lua_pop(state, 1);
    return false;
}

int CLua::luaToString(lua_State* L)
{
    lua_pushliteral(L, "Engine Object");
    return 1;
}

} // namespace quorvel
