// The methods Lua calls on the engine object, and the engine's side of the Lua host (where its log
// lines go). Each method takes the engine object and nothing or exactly one argument, checks that
// argument's type itself, and answers a bad one with its log line and nil; a wrong number of
// arguments is a Lua error.
#pragma once

#include "lua/ILuaHost.h"

#include <string>

struct lua_State;
struct luaL_Reg;

namespace quorvel {

class CLua;
class CQuorvel;
class CScriptBlock;

class CLuaEngineApi : public ILuaHost {
public:
    explicit CLuaEngineApi(CQuorvel& engine);
    // The Live2D log handler, which reaches the engine's log, goes with the engine.
    ~CLuaEngineApi();
    CLuaEngineApi(const CLuaEngineApi&) = delete;
    CLuaEngineApi& operator=(const CLuaEngineApi&) = delete;

    // Registers the methods on lua's engine object, and the Live2D model class on its state.
    void install(CLua& lua);

    bool acceptsLogLevel(int level) override;
    size_t logDepth() override;
    void debugOutput(const std::string& line) override;

    // A tag argument (a name, or a table with the name at 1 and string keys) as a block; false when
    // the value is neither.
    bool tableToScriptBlock(lua_State* L, int index, CScriptBlock& block);
    static void scriptBlockToTable(lua_State* L, const CScriptBlock& block);

    CQuorvel& engine;

private:
    // The methods in their registration order; the first list is the script side, the second the
    // devices and the platform (LuaEngineApiDevices.cpp).
    static const luaL_Reg scriptMethods[];
    static const luaL_Reg deviceMethods[];

    static int include(lua_State* L);
    static int debug(lua_State* L);
    static int debugSkip(lua_State* L);
    static int setHttpResponse(lua_State* L);
    static int getFrameNumber(lua_State* L);
    static int now(lua_State* L);
    static int random(lua_State* L);
    static int convertEncoding(lua_State* L);
    static int file(lua_State* L);
    static int isFileExists(lua_State* L);
    static int setMagicPath(lua_State* L);
    static int tag(lua_State* L);
    static int enqueueTag(lua_State* L);
    static int var(lua_State* L);
    static int setTagFilter(lua_State* L);
    static int setEventFilter(lua_State* L);
    static int setLogFilter(lua_State* L);
    static int getScriptStatus(lua_State* L);
    static int setScriptStatus(lua_State* L);
    static int getScriptWaitReason(lua_State* L);
    static int getScriptStack(lua_State* L);
    static int setScriptStack(lua_State* L);
    static int getScriptBlock(lua_State* L);
    static int getScriptSize(lua_State* L);
    static int saveToMemory(lua_State* L);
    static int loadFromMemory(lua_State* L);
    static int restoreFontCache(lua_State* L);
    static int setEventHandler(lua_State* L);

    static int bindSurface(lua_State* L);
    static int bindSurfaceAsync(lua_State* L);
    static int unbindSurface(lua_State* L);
    static int clearSurfaceLoadQueue(lua_State* L);
    static int isLoadingSurface(lua_State* L);
    static int loadPngComments(lua_State* L);
    static int isPush(lua_State* L);
    static int isDown(lua_State* L);
    static int isDownEdge(lua_State* L);
    static int isUpEdge(lua_State* L);
    static int isDecide(lua_State* L);
    static int getMousePoint(lua_State* L);
    static int getTouchCount(lua_State* L);
    static int getTouchPoint(lua_State* L);
    static int setUseMultiTouch(lua_State* L);
    static int setUseTouchHold(lua_State* L);
    static int setFlickSensitivity(lua_State* L);
    static int overrideKey(lua_State* L);
    static int setUseGlobalCapture(lua_State* L);
    static int initNis(lua_State* L);
    static int callShellExecute(lua_State* L);
    static int writeClipboard(lua_State* L);
    static int enableLive2dLog(lua_State* L);
    static int createLive2dLayer(lua_State* L);
    static int getLive2dLayer(lua_State* L);
    static int dumpMemoryStatus(lua_State* L);
    static int callOeAPI(lua_State* L);
};

} // namespace quorvel
