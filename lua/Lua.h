// The engine's Lua interpreter: running chunks of [lua] blocks, calling functions by dotted name for
// hooks and [calllua], the three filters (tags, event handlers, log lines) and the engine's log
// lines. The methods Lua calls on the engine object are registered by their owner (the engine's API).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

struct lua_State;
struct lua_Debug;
struct luaL_Reg;

namespace quorvel {

class ILuaHost;

class CLua {
public:
    using Params = std::map<std::string, std::string>;
    enum FILTER : int { FILTER_TAG, FILTER_EVENT, FILTER_LOG };

    // charset is the engine's: the messages are given in it. host may be null (no log lines).
    // Throws std::bad_alloc when no memory is left for the state and its libraries.
    explicit CLua(int charset, ILuaHost* host = nullptr);
    ~CLua();
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;

    // Each entry point returns true on failure with the error text in message; success leaves
    // message as it was. No Lua error escapes into the caller.
    bool doString(const std::string& chunk);
    // A chunk written in a script file: its Lua line 1 stands on line firstLine of file. Lua names the
    // chunk by its text, as for doString; the engine names a place in it by the script's file and line,
    // and so does every error message of every entry point, from this chunk or a function it defined
    // ("main.vsc(12): attempt to call a nil value").
    bool doScriptChunk(const std::string& chunk, const std::string& file, int firstLine);
    // The script file and line of line luaLine of the chunk whose source Lua gives as source; false for
    // a chunk that no script holds.
    bool scriptPlace(const char* source, int luaLine, std::string& file, int& line) const;
    // Finds the function by its dotted path from the global table and calls it with the engine
    // object, and a table of params when there are any.
    bool callFunction(const std::string& dottedName, const Params& params);
    // A block travels as its name and parameters, so that this library needs nothing of the engine's.
    // result is left as the caller set it when no filter applies.
    bool callTagFilter(const std::string& name, const Params& params, int& result);
    bool callEventFilter(const std::string& name, const Params& params, int& result);
    bool callLogFilter(const std::string& line, int& result);

    // One line to the host's debug output when its level is wanted: the call depth's indentation,
    // unless bare the position of the Lua function that called into the engine on thread L
    // ("file(line): " for a file chunk, else "Lua: "), the text and a line end. L may be null.
    void writeLog(lua_State* L, int level, const std::string& text, bool bare);
    // The engine API's messages: utf8Text is given in UTF-8 and written in the engine's charset.
    void logMessage(lua_State* L, int level, const char* utf8Text);

    // Adds methods to the engine object, each a closure over upvalue (a light userdata).
    void registerMethods(const luaL_Reg* methods, void* upvalue);
    // The CLua behind the engine object at stack index; a Lua error when the value is not one.
    static CLua& checkEngineObject(lua_State* L, int index);
    // The filter becomes the value at stack index of L. A filter is replaced, never removed.
    void replaceFilter(FILTER which, lua_State* L, int index);
    void pushEngine(lua_State* L);

    lua_State* getState() const { return state; }
    int getCharset() const { return charset; }
    // After an entry point failed: whether it failed because the end of the program stopped its Lua code.
    // Code running when the end is requested is stopped; what begins after it (the exit save's onSave
    // hook) runs, but all of that together only for a bounded time, and then it is stopped too, which
    // ranOutOfAfterEndTime tells.
    bool wasCutShort() const { return cutShort; }
    bool ranOutOfAfterEndTime() const { return outOfAfterEndTime; }

    std::string message;

private:
    // Runs function on the stack top with argc arguments below it, in protected mode, keeping
    // nresults results; true with message set on failure.
    bool protectedCall(int argc, int nresults);
    bool protectedCallAtDepth(int argc, int nresults);
    static int openState(lua_State* L);
    static int placeErrorInScript(lua_State* L);
    void pushParams(const Params& params);
    static int luaToString(lua_State* L);
    static int callByPath(lua_State* L);
    static int callTagFilterProtected(lua_State* L);
    static CLua& ownerOf(lua_State* L);
    // The count hook every thread of the state carries: it stops the running code once the program is
    // asked to end, and keeps raising on every instruction until the code is unwound, so that a pcall
    // of the script cannot catch the stop and go on.
    static void checkEnd(lua_State* L, lua_Debug* ar);
    // The same question where no hook fires: in library code that runs long outside the VM (the pattern
    // matcher), and in code that Lua runs with the hooks off (a finalizer, the code of a hook).
    static void checkEndInLibrary(lua_State* L);
    void raiseStop(lua_State* L);
    bool endStopsCall();

    struct CScriptPlace {
        std::string file;
        int firstLine;
    };
    struct CTextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    // Every script chunk run, by its text (which Lua keeps as the source of its functions).
    std::unordered_map<std::string, CScriptPlace, CTextHash, std::equal_to<>> scriptPlaces;

    lua_State* state = nullptr;
    int charset;
    // Entry points under way (one calls another through the engine's methods), whether the outermost one
    // began after the end was requested, whether the running code is being stopped, and the last poll
    // of the window's pending events.
    int callDepth = 0;
    bool startedAfterEnd = false;
    bool stopping = false;
    bool cutShort = false;
    bool outOfAfterEndTime = false;
    int64_t lastEventPoll = 0;
    // Set while the running code's check polls the window's events: Lua called from there (the exit
    // save of a display gone away runs the onSave hook) begins after the end, as from outside.
    bool pollingEvents = false;
    // When the Lua that begins after the end must be over (see wasCutShort).
    bool afterEndTimeStarted = false;
    int64_t afterEndDeadline = 0;
    ILuaHost* host;
    // Registry references; LUA_NOREF when unset.
    int engineRef;
    int methodsRef;
    int tagFilter;
    int eventFilter;
    int logFilter;
};

} // namespace quorvel
