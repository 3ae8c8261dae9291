// The engine's Lua interpreter, as far as the scenario engine needs it so far: running chunks of
// [lua] blocks, calling functions by dotted name for hooks and [calllua], and the three filters
// (tags, event handlers, log lines). The full engine API joins it later.
#pragma once

#include <map>
#include <string>

struct lua_State;

namespace quorvel {

class CLua {
public:
    using Params = std::map<std::string, std::string>;

    // charset is the engine's: the one fixed message is given in it.
    explicit CLua(int charset);
    ~CLua();
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;

    // Each entry point returns true on failure with the error text in message; success leaves
    // message as it was. No Lua error escapes into the caller.
    bool doString(const std::string& chunk);
    // Finds the function by its dotted path from the global table and calls it with the engine
    // object, and a table of params when there are any.
    bool callFunction(const std::string& dottedName, const Params& params);
    // A block travels as its name and parameters, so that this library needs nothing of the engine's.
    // result is left as the caller set it when no filter applies.
    bool callTagFilter(const std::string& name, const Params& params, int& result);
    bool callEventFilter(const std::string& name, const Params& params, int& result);
    bool callLogFilter(const std::string& line, int& result);

    lua_State* getState() const { return state; }

    std::string message;

private:
    // Runs function on the stack top with argc arguments below it, in protected mode, keeping
    // nresults results; true with message set on failure.
    bool protectedCall(int argc, int nresults);
    void pushEngine();
    void pushParams(const Params& params);
    static int luaSetTagFilter(lua_State* L);
    static int luaSetEventFilter(lua_State* L);
    static int luaSetLogFilter(lua_State* L);
    static int luaToString(lua_State* L);
    static int callByPath(lua_State* L);
    static int callTagFilterProtected(lua_State* L);

    lua_State* state = nullptr;
    int charset;
    // Registry references; LUA_NOREF when unset.
    int engineRef;
    int tagFilter;
    int eventFilter;
    int logFilter;
};

} // namespace quorvel
