// The Lua class "CLive2dModel": scripts drive a model through it. Bad arguments never raise Lua
// errors: the method sends its message to the Live2D log and does nothing else.
#pragma once

#include <memory>

struct lua_State;

namespace quorvel {

class CLive2dModel;

// Registers the class with luabind (opened on L beforehand): __tostring and the ten methods.
void registerLive2dClass(lua_State* L);
// Pushes the model as a "CLive2dModel" object sharing ownership, or nil for null.
void pushLive2dModel(lua_State* L, const std::shared_ptr<CLive2dModel>& model);

} // namespace quorvel
