/*
 * Turns the Lua tables of the engine object's Live2D methods into layers in the stage tree and
 * hands the models back to the scripts. Creation reads the table, opens the settings file, builds
 * surface, layer and tree node in that order, and pushes the surface's model. Lookup goes the
 * other way, from a node's name to its layer, its surface and then the model. Both push exactly
 * one value on every path, nil after a logged error, while the log switch pushes nothing.
 */
#include "live2d/Live2dLuaApi.h"

#include "core/File.h"
#include "display/QuorvelLayer.h"
#include "live2d/Live2dLayer.h"
#include "live2d/Live2dLog.h"
#include "live2d/Live2dModel.h"
#include "live2d/Live2dModelClass.h"
#include "live2d/Live2dSurface.h"
#include "render/gl/GpuRenderer.h"

#include <cmath>

extern "C" {
#include "lua.h"
}

namespace quorvel {
namespace {

void write(const TLive2dHost& host, int level, const std::string& text)
{
    if (host.log)
        host.log(level, text);
}

int pushNil(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

int toInt(double number)
{
    // NaN compares false with both limits below, so it would otherwise reach the cast, which is
    // undefined for it.
    if (std::isnan(number))
        return 0;
    if (number >= 2147483647.0)
        return 2147483647;
    if (number <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(number);
}

// The value at index must already be a string: lua_tolstring gives null for a table or nil, and it
// converts a number in place, which would confuse a running lua_next if that number were the key.
// Taking the size keeps embedded zero bytes.
std::string stringAt(lua_State* L, int index)
{
    size_t size = 0;
    const char* text = lua_tolstring(L, index, &size);
    return std::string(text, size);
}

} // namespace

std::shared_ptr<CLive2dModel> createLive2dLayer(const TLive2dHost& host, const std::string& id,
    std::shared_ptr<CFile> settingsFile, int width, int height, const std::string& textureSuffix)
{
    // A null surface stops here, before the renderer is cast to the GPU type below; that cast is
    // unchecked and relies on this test.
    auto surface = CLive2dSurface::make(host.renderer, host.surfaceManager);
    if (!surface)
        return nullptr;
    // A failed load is not reported here: the runtime logged why, and the layer shows nothing.
    surface->loadModel(std::move(settingsFile), width, height, textureSuffix);
    auto layer = std::make_shared<CLive2dLayer>(std::static_pointer_cast<CGpuRenderer>(host.renderer));
    layer->setModelSurface(surface);
    if (host.root)
        host.root->setChild(id, std::make_shared<CQuorvelLayer>(host.renderer, host.surfaceManager, layer));
    return surface->getModel();
}

int luaCreateLive2dLayer(lua_State* L, int index, const TLive2dHost& host)
{
    // Makes a relative index absolute, since the pushes below move the top: with three values on
    // the stack, -1 becomes 3 + (-1) + 1 = 3.
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    if (lua_type(L, index) != LUA_TTABLE) {
        write(host, 1, "createLive2dLayerの引数が不正です");
        return pushNil(L);
    }
    std::string id;
    bool hasId = false;
    std::shared_ptr<CFile> file;
    int width = 0;
    int height = 0;
    std::string suffix;
    // Pairs in table order: the file opens when its pair is met.
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // Checks the key's type before reading it, so a numeric key is never converted during the
        // traversal. Unknown keys and values of the wrong type are skipped without a message.
        if (lua_type(L, -2) == LUA_TSTRING) {
            const std::string key = stringAt(L, -2);
            const int kind = lua_type(L, -1);
            if (key == "id" && kind == LUA_TSTRING) {
                id = stringAt(L, -1);
                hasId = true;
            } else if (key == "file" && kind == LUA_TSTRING) {
                file = host.openFile ? host.openFile(stringAt(L, -1)) : nullptr;
                if (!file) {
                    // Leaving in mid-traversal, both the value and the key are still on the stack;
                    // they go first so that nil is the one thing added.
                    lua_pop(L, 2);
                    write(host, 1, "createLive2dLayerで対象のファイルが見つかりません");
                    return pushNil(L);
                }
            } else if (key == "width" && kind == LUA_TNUMBER) {
                width = toInt(lua_tonumber(L, -1));
            } else if (key == "height" && kind == LUA_TNUMBER) {
                height = toInt(lua_tonumber(L, -1));
            } else if (key == "texturesuffix" && kind == LUA_TSTRING) {
                suffix = stringAt(L, -1);
            }
        }
        // Drops the value and keeps the key, which lua_next needs to find the following pair.
        lua_pop(L, 1);
    }
    // A layer needs a name and a model file; without them there is nothing to make.
    if (!hasId || id.empty() || !file) {
        write(host, 1, "createLive2dLayerの引数が不正です");
        return pushNil(L);
    }
    pushLive2dModel(L, createLive2dLayer(host, id, std::move(file), width, height, suffix));
    return 1;
}

int luaGetLive2dLayer(lua_State* L, int index, const TLive2dHost& host)
{
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    if (lua_type(L, index) != LUA_TTABLE) {
        write(host, 1, "getLive2dLayerの引数が不正です");
        return pushNil(L);
    }
    std::string id;
    bool next = false;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            const std::string key = stringAt(L, -2);
            if (key == "id" && lua_type(L, -1) == LUA_TSTRING)
                id = stringAt(L, -1);
            else if (key == "next" && lua_type(L, -1) == LUA_TBOOLEAN)
                next = lua_toboolean(L, -1) != 0;
        }
        lua_pop(L, 1);
    }
    std::shared_ptr<CLayerSet> node = host.root ? host.root->findLayer(id) : nullptr;
    if (!node) {
        write(host, 1, "指定されたレイヤーが見つかりません");
        return pushNil(L);
    }
    std::shared_ptr<ILayer> layer = node;
    // With next set, the node's back layer is examined instead of the node itself.
    if (next) {
        layer = node->getBackLayer();
        if (!layer) {
            write(host, 1, "指定されたレイヤーは通常のレイヤーまたはLive2Dレイヤーではありません");
            return pushNil(L);
        }
    }
    // The cast gives null both for a layer without a surface and for one showing another kind of
    // surface, so one message covers both.
    auto surface = std::dynamic_pointer_cast<CLive2dSurface>(layer->getSurface());
    if (!surface) {
        write(host, 1, "指定されたレイヤーはLive2Dレイヤーではありません");
        return pushNil(L);
    }
    pushLive2dModel(L, surface->getModel());
    return 1;
}

int luaEnableLive2dLog(lua_State* L, int index, const TLive2dHost& host)
{
    if (lua_type(L, index) != LUA_TBOOLEAN) {
        write(host, 1, "enableLive2dLogの引数が不正です");
        return 0;
    }
    if (lua_toboolean(L, index)) {
        // The handler outlives this call, so it holds its own copy of the log function rather than
        // a reference into host.
        auto log = host.log;
        setLive2dLogHandler([log](const char* message) {
            if (log)
                log(0, message);
        });
    } else {
        setLive2dLogHandler(nullptr);
    }
    return 0;
}

} // namespace quorvel
