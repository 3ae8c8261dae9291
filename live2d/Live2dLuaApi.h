// The three Live2D methods of the engine object, as functions its Lua binding calls with the
// method's argument on the Lua stack: each checks the argument, writes its messages through log
// (level, text) and pushes its one result (the model or nil) where it has one.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct lua_State;

namespace quorvel {

class CFile;
class CLayerSet;
class CLive2dModel;
class CSurfaceManager;
class IGraphicsRenderer;

struct TLive2dHost {
    std::shared_ptr<IGraphicsRenderer> renderer;
    std::shared_ptr<CSurfaceManager> surfaceManager;
    std::shared_ptr<CLayerSet> root; // the stage's root layer
    // Opens a game file through the pack file system; null when it cannot.
    std::function<std::shared_ptr<CFile>(const std::string& name)> openFile;
    std::function<void(int level, const std::string& text)> log;
};

// Makes a Live2D layer named id under host.root showing the model that settingsFile describes and
// returns its model: null when the model did not load (the layer stays, showing nothing), and
// null without a layer (logged) when the renderer is not the GPU one.
std::shared_ptr<CLive2dModel> createLive2dLayer(const TLive2dHost& host, const std::string& id,
    std::shared_ptr<CFile> settingsFile, int width, int height, const std::string& textureSuffix);

// Argument at index: table {id, file, width, height, texturesuffix}. Pushes one result.
int luaCreateLive2dLayer(lua_State* L, int index, const TLive2dHost& host);
// Argument at index: table {id, next}. Pushes one result.
int luaGetLive2dLayer(lua_State* L, int index, const TLive2dHost& host);
// Argument at index: boolean. True sends every Live2D message to host.log at level 0.
int luaEnableLive2dLog(lua_State* L, int index, const TLive2dHost& host);

} // namespace quorvel
