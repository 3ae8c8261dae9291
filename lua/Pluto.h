// The persistence library: pluto.persist(permanents, value) -> string and
// pluto.unpersist(permanents, string) -> value. Permanents map values to keys
// when persisting and keys to values when unpersisting; C functions and
// userdata can only travel through them.
#pragma once

struct lua_State;

// Opens the library as the global table "pluto"; leaves it on the stack.
extern "C" int luaopen_pluto(lua_State* L);
