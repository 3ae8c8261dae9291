// The engine object's methods for surfaces, input and touch, the shell, the clipboard, the upscale
// pass, Live2D and the other platforms' calls.
#include "engine/LuaEngineApi.h"

#include "core/Charset.h"
#include "core/File.h"
#include "core/FileFactory.h"
#include "core/QuorvelPackFile.h"
#include "core/SystemServices.h"
#include "display/LayerSet.h"
#include "display/QuorvelLayer.h"
#include "engine/IEngineInput.h"
#include "engine/IEnginePlatform.h"
#include "engine/LuaApiCall.h"
#include "live2d/Live2dLuaApi.h"
#include "render/Png.h"
#include "render/SurfaceManager.h"
#include "stage/IEngineStage.h"
#include "stage/Stage.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace quorvel {

namespace {

// The surface manager of the display stage; null when the engine runs without one (tests on fakes).
CSurfaceManager* surfaceManagerOf(CQuorvel& engine)
{
    CStage* display = engine.getDisplayStage();
    return display ? display->surfaceManager.get() : nullptr;
}

// A method that asks the engine input about one key.
int keyQuery(lua_State* L, const char* method, bool (IEngineInput::*query)(int))
{
    // The script's own argument is read at index 2, since index 1 holds the object of a colon
    // call. The second number given to bad throughout equals the count of results the method
    // returns on success, here 1.
    CLuaApiCall call(L, 1);
    if (!call.isNumber(2))
        return call.bad(method, 1);
    // query is a member pointer, so one body serves all five key methods and they check their
    // argument alike. The key number goes to the input as it is, with no range check here.
    lua_pushboolean(L, ((*call.engine.input).*query)(call.integer(2)));
    return 1;
}

} // namespace

// A new method needs its pair before the null pair: readers of a luaL_Reg list stop at the first
// null name, so entries after it would not be seen.
const luaL_Reg CLuaEngineApi::deviceMethods[] = {
    { "bindSurface", bindSurface },
    { "bindSurfaceAsync", bindSurfaceAsync },
    { "unbindSurface", unbindSurface },
    { "clearSurfaceLoadQueue", clearSurfaceLoadQueue },
    { "isLoadingSurface", isLoadingSurface },
    { "loadPngComments", loadPngComments },
    { "isPush", isPush },
    { "isDown", isDown },
    { "isDownEdge", isDownEdge },
    { "isUpEdge", isUpEdge },
    { "isDecide", isDecide },
    { "getMousePoint", getMousePoint },
    { "getTouchCount", getTouchCount },
    { "getTouchPoint", getTouchPoint },
    { "setUseMultiTouch", setUseMultiTouch },
    { "setUseTouchHold", setUseTouchHold },
    { "setFlickSensitivity", setFlickSensitivity },
    { "overrideKey", overrideKey },
    { "setUseGlobalCapture", setUseGlobalCapture },
    { "initNis", initNis },
    { "callShellExecute", callShellExecute },
    { "writeClipboard", writeClipboard },
    { "enableLive2dLog", enableLive2dLog },
    { "createLive2dLayer", createLive2dLayer },
    { "getLive2dLayer", getLive2dLayer },
    { "dumpMemoryStatus", dumpMemoryStatus },
    { "callOeAPI", callOeAPI },
    { nullptr, nullptr },
};

// Without a display stage the call passes quietly and returns nothing, as it does in the other
// surface methods that change something. The surface itself is not handed to the script, which
// knows it by name alone.
int CLuaEngineApi::bindSurface(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("bindSurface", 0);
    // The use this counts keeps the surface loaded until unbindSurface gives it back.
    if (CSurfaceManager* surfaces = surfaceManagerOf(call.engine))
        surfaces->getSurface(call.string(2));
    return 0;
}

// Differs from bindSurface in requesting the surface with LOAD_MODE_ASYNC. A script can then pass
// the same name to isLoadingSurface to learn whether it is still queued.
int CLuaEngineApi::bindSurfaceAsync(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("bindSurfaceAsync", 0);
    if (CSurfaceManager* surfaces = surfaceManagerOf(call.engine))
        surfaces->requestSurface(call.string(2), CSurfaceManager::LOAD_MODE_ASYNC);
    return 0;
}

// The use is given back by name because the bind methods return no handle that a script could
// hold.
int CLuaEngineApi::unbindSurface(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("unbindSurface", 0);
    if (CSurfaceManager* surfaces = surfaceManagerOf(call.engine))
        surfaces->releaseSurfaceByName(call.string(2));
    return 0;
}

int CLuaEngineApi::clearSurfaceLoadQueue(lua_State* L)
{
    CLuaApiCall call(L, 0);
    if (CSurfaceManager* surfaces = surfaceManagerOf(call.engine))
        surfaces->clearLoadQueue();
    return 0;
}

int CLuaEngineApi::isLoadingSurface(lua_State* L)
{
    CLuaApiCall call(L, 1);
    CSurfaceManager* surfaces = surfaceManagerOf(call.engine);
    bool loading = false;
    // A name asks about that one surface; any other argument, or none, asks whether the manager is
    // loading at all. So a wrong type is not refused here, unlike in the methods above, and
    // without a manager the answer stays false.
    if (surfaces)
        loading = call.isString(2) ? surfaces->isQueued(call.string(2)) : surfaces->isLoading();
    lua_pushboolean(L, loading);
    return 1;
}

int CLuaEngineApi::loadPngComments(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("loadPngComments", 1);
    auto file = std::make_shared<CQuorvelPackFile>();
    // open answers true on failure, and so does readTextChunks below. Both failures give the
    // script nil and a message of their own, so that a missing file can be told from one whose
    // text cannot be read.
    if (file->open(call.string(2).c_str()))
        return call.fail("loadPngCommentsで対象のファイルが見つかりません", 1);
    std::map<std::string, std::string> texts;
    CPng png;
    if (png.readTextChunks(file, texts))
        return call.fail("loadPngCommentsで対象のファイルからコメントを読み込めません", 1);
    // The size only reserves room for the named fields. When the read succeeds but finds no text,
    // the script gets an empty table, not nil.
    lua_createtable(L, 0, static_cast<int>(texts.size()));
    for (const auto& [key, text] : texts) {
        // Key and text are pushed with their lengths, so a NUL byte inside does not cut them. With
        // both on the stack the table stands at -3, and lua_rawset pops the two again, ready for
        // the next pair.
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, text.data(), text.size());
        lua_rawset(L, -3);
    }
    return 1;
}

int CLuaEngineApi::isPush(lua_State* L)
{
    return keyQuery(L, "isPush", &IEngineInput::isPush);
}

// The script's isDown is the input's isHeld; the other four key methods ask the query of their own
// name.
int CLuaEngineApi::isDown(lua_State* L)
{
    return keyQuery(L, "isDown", &IEngineInput::isHeld);
}

int CLuaEngineApi::isDownEdge(lua_State* L)
{
    return keyQuery(L, "isDownEdge", &IEngineInput::isDownEdge);
}

int CLuaEngineApi::isUpEdge(lua_State* L)
{
    return keyQuery(L, "isUpEdge", &IEngineInput::isUpEdge);
}

int CLuaEngineApi::isDecide(lua_State* L)
{
    return keyQuery(L, "isDecide", &IEngineInput::isDecide);
}

int CLuaEngineApi::getMousePoint(lua_State* L)
{
    CLuaApiCall call(L, 0);
    // The cursor's coordinates are floats and reach the script as such, while getTouchPoint below
    // gives integers.
    const TPoint<float> point = call.engine.input->getCursorPoint();
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, point.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, point.y);
    lua_setfield(L, -2, "y");
    return 1;
}

int CLuaEngineApi::getTouchCount(lua_State* L)
{
    CLuaApiCall call(L, 0);
    lua_pushinteger(L, call.engine.input->getTouchCount());
    return 1;
}

int CLuaEngineApi::getTouchPoint(lua_State* L)
{
    CLuaApiCall call(L, 0);
    const std::map<int, TPoint<int>> touches = call.engine.input->getTouchPoints();
    // The table is keyed by touch id, not by 1, 2, 3: touches with ids 0 and 5 stand at [0] and
    // [5]. A script must walk it with pairs, as its length says nothing reliable. For the same
    // reason the room is reserved for hashed entries, not for an array.
    lua_createtable(L, 0, static_cast<int>(touches.size()));
    for (const auto& [id, point] : touches) {
        lua_createtable(L, 0, 2);
        lua_pushinteger(L, point.x);
        lua_setfield(L, -2, "x");
        lua_pushinteger(L, point.y);
        lua_setfield(L, -2, "y");
        // The finished point is on top and the outer table below it at -2; storing the point pops
        // it, which leaves the outer table on top for the next touch and for the return.
        lua_rawseti(L, -2, id);
    }
    return 1;
}

int CLuaEngineApi::setUseMultiTouch(lua_State* L)
{
    CLuaApiCall call(L, 1);
    // A number is wanted here, not a boolean: it becomes the greatest touch count of the input.
    if (!call.isNumber(2))
        return call.bad("setUseMultiTouch", 0);
    call.engine.input->setMaxTouchCount(call.integer(2));
    return 0;
}

int CLuaEngineApi::setUseTouchHold(lua_State* L)
{
    CLuaApiCall call(L, 1);
    // The type is checked strictly, because lua_toboolean would take the number 0 or any string as
    // true. The engine's reset switches this setting off, so a script that wants it must ask again
    // afterwards.
    if (lua_type(L, 2) != LUA_TBOOLEAN)
        return call.bad("setUseTouchHold", 0);
    call.engine.input->setLongPressEnabled(lua_toboolean(L, 2) != 0);
    return 0;
}

int CLuaEngineApi::setFlickSensitivity(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isNumber(2))
        return call.bad("setFlickSensitivity", 0);
    call.engine.input->setFlickThreshold(call.integer(2));
    return 0;
}

int CLuaEngineApi::overrideKey(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (lua_type(L, 2) != LUA_TTABLE)
        return call.bad("overrideKey", 0);
    // A field that is missing or not a number leaves its -1, and the pair is still passed on;
    // whether it is acceptable is decided by the input's overrideKey.
    int key = -1;
    int status = -1;
    // The nil starts the walk. In each round lua_next leaves the key at -2 and the value at -1;
    // the key must not be converted in place, or the next round would lose its position.
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        if (call.keyIs("key") && call.isNumber(-1))
            key = call.integer(-1);
        else if (call.keyIs("status") && call.isNumber(-1))
            status = call.integer(-1);
        // Only the value is popped: the key stays on the stack because lua_next needs it to find
        // the following field.
        lua_pop(L, 1);
    }
    // True means the input refused the pair, which is reported like a wrong argument.
    if (call.engine.input->overrideKey(key, status))
        return call.bad("overrideKey", 0);
    return 0;
}

int CLuaEngineApi::setUseGlobalCapture(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (lua_type(L, 2) != LUA_TBOOLEAN)
        return call.bad("setUseGlobalCapture", 0);
    call.engine.input->setUseGlobalCapture(lua_toboolean(L, 2) != 0);
    return 0;
}

int CLuaEngineApi::initNis(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isNumber(2))
        return call.bad("initNis", 1);
    // Single precision, as the pass takes it. Without a display stage there is no pass to prepare.
    const float sharpness = static_cast<float>(lua_tonumber(L, 2));
    CStage* display = call.engine.getDisplayStage();
    // With a stage, the answer is that of setUpscaleSharpness. Without one only the sign counts: 0
    // and 0.5 answer true, -1 answers false.
    lua_pushboolean(L, display ? display->setUpscaleSharpness(sharpness) : sharpness >= 0);
    return 1;
}

int CLuaEngineApi::callShellExecute(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (lua_type(L, 2) != LUA_TTABLE)
        return call.bad("callShellExecute", 1);
    // Fields of another name or type are skipped, so these defaults stand for whatever the table
    // leaves out: no options and no blocking.
    std::string file, option;
    bool block = false;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        if (call.keyIs("file") && call.isString(-1))
            file = call.string(-1);
        else if (call.keyIs("option") && call.isString(-1))
            option = call.string(-1);
        else if (call.keyIs("block") && lua_type(L, -1) == LUA_TBOOLEAN)
            block = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    // The script's strings are in the engine's charset, while the program is started with UTF-8.
    // Both are converted after the walk, as the fields come in no fixed order.
    if (call.engine.charset == CHARSET_SHIFT_JIS) {
        file = sjisToUtf8(file);
        option = sjisToUtf8(option);
    }
    // Started with an argument vector, never through a shell. Nothing started answers nil, never a
    // number: 0 would read as a program that ran and succeeded.
    int exitCode = 0;
    if (shellExecute(file, option, block, &exitCode)) {
        // errno is read before anything else, since the library calls and string building below
        // may overwrite it.
        const int reason = errno;
        // This GNU function returns null for a number it does not know, in which case the message
        // carries the bare number. EAGAIN gets words of its own, as its standard text does not
        // mention processes.
        const char* description = strerrordesc_np(reason);
        const std::string why = reason == EAGAIN ? "too many processes"
            : description                        ? description
                                                 : std::to_string(reason);
        return call.fail(("callShellExecute: " + file + " could not be started (" + why + ")").c_str(), 1);
    }
    // exitCode began as 0, so that is also the answer when shellExecute succeeds without writing
    // it.
    lua_pushinteger(L, exitCode);
    return 1;
}

int CLuaEngineApi::writeClipboard(lua_State* L)
{
    CLuaApiCall call(L, 1);
    if (!call.isString(2))
        return call.bad("writeClipboard", 0);
    // Converted first and cut afterwards, so the cut applies to the bytes that are really written.
    // A text of "ab", a NUL and "cd" has 5 bytes here and is resized to 2.
    std::string text = call.string(2);
    if (call.engine.charset == CHARSET_SHIFT_JIS)
        text = sjisToUtf8(text);
    // The clipboard's text ends at its first NUL.
    text.resize(std::char_traits<char>::length(text.c_str()));
    call.engine.platform->writeClipboard(text);
    return 0;
}

namespace {

// What the Live2D methods need of the stage: its renderer, pictures, layer tree and files, and the
// engine's log for their messages.
TLive2dHost live2dHostOf(CLuaApiCall& call)
{
    // Without a display stage the host keeps its initial members and gains only the log, so the
    // Live2D functions can still report.
    TLive2dHost host;
    if (CStage* stage = call.engine.getDisplayStage()) {
        host.renderer = stage->getRenderer();
        host.surfaceManager = stage->surfaceManager;
        host.root = stage->root;
        // The opener may be kept longer than this call. A weak pointer lets it do so without
        // holding the stage's file factory alive.
        std::weak_ptr<CFileFactory> files = stage->fileFactory;
        host.openFile = [files](const std::string& name) -> std::shared_ptr<CFile> {
            const auto factory = files.lock();
            std::shared_ptr<CFile> file = factory ? factory->createFile() : nullptr;
            // Null covers three cases: the factory is gone, it made no file, or the file did not
            // open. The negation is needed because open answers true on failure.
            return file && !file->open(name.c_str()) ? file : nullptr;
        };
    }
    // The log handler outlives this call: it writes through the main state, which lives as long
    // as the engine, and the engine clears the handler before it goes.
    CLua* lua = &call.lua;
    // The state is fetched at each message instead of capturing L, which may be a coroutine that
    // is collected before the handler is.
    host.log = [lua](int level, const std::string& text) { lua->logMessage(lua->getState(), level, text.c_str()); };
    return host;
}

} // namespace

int CLuaEngineApi::enableLive2dLog(lua_State* L)
{
    CLuaApiCall call(L, 1);
    // The argument is not checked here: the Live2D function receives its index, 2, and its result
    // count is returned as it stands. The two methods below work the same way, each with a host
    // built afresh.
    return luaEnableLive2dLog(L, 2, live2dHostOf(call));
}

int CLuaEngineApi::createLive2dLayer(lua_State* L)
{
    CLuaApiCall call(L, 1);
    return luaCreateLive2dLayer(L, 2, live2dHostOf(call));
}

int CLuaEngineApi::getLive2dLayer(lua_State* L)
{
    CLuaApiCall call(L, 1);
    return luaGetLive2dLayer(L, 2, live2dHostOf(call));
}

int CLuaEngineApi::dumpMemoryStatus(lua_State* L)
{
    CLuaApiCall call(L, 0);
    // The method still exists here, so a script that calls it goes on with a log line and one nil
    // instead of stopping at a missing method.
    call.lua.logMessage(L, 2, "dumpMemoryStatusはVitaのみをサポートします");
    return call.nilResults(1);
}

int CLuaEngineApi::callOeAPI(lua_State* L)
{
    CLuaApiCall call(L, 1);
    // The argument is checked before the platform message, so a wrong one is reported as such here
    // too. Unlike dumpMemoryStatus, this returns no value at all.
    if (lua_type(L, 2) != LUA_TTABLE)
        return call.bad("callOeAPI", 0);
    call.lua.logMessage(L, 2, "callOeAPIはSwitchのみをサポートします");
    return 0;
}

} // namespace quorvel
