// The Lua VM's own headers, for code that must build or read prototypes and
// closures directly (persistence): the public API has no way to share an
// upvalue between closures or to make a function from parts.
#pragma once

#include <cstdio>

extern "C" {
#include "lua.h"
#include "lauxlib.h"
#include "lapi.h"
#include "ldebug.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
}

// ldebug.h's own line macro would shadow the C library's getline.
#undef getline

namespace quorvel {

// A stack index that stays valid while values are pushed (pseudo-indices kept).
inline int luaAbsIndex(lua_State* L, int index)
{
    return (index > 0 || index <= LUA_REGISTRYINDEX) ? index : lua_gettop(L) + index + 1;
}

} // namespace quorvel
