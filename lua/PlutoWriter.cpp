/*
 * Serialises one Lua value by depth-first recursion into a growing byte buffer, then copies that
 * buffer into a Lua string. Values are first looked up in the permanents; tables and Lua functions
 * then become a back reference or get a new id, and their contents pass through the same value
 * routine. Prototypes follow a separate recursion straight over the VM's structures. The id tables
 * and the buffer sit in stack slots fixed by the entry call, so the helpers must leave the stack
 * height as they found it.
 */
#include "lua/PlutoWriter.h"

#include "core/ByteOrder.h"

#include "lua/LuaInternals.h"
#include "lua/PlutoFormat.h"

#include <cstring>

namespace quorvel {

using namespace pluto;

CPlutoWriter::CPlutoWriter(lua_State* state, int permanentsIndex)
    : L(state)
    , permanents(luaAbsIndex(state, permanentsIndex))
{
}

void CPlutoWriter::persist(int index)
{
    index = luaAbsIndex(L, index);
    luaL_checkstack(L, 8, "pluto: stack overflow");
    lua_newtable(L);
    refs = lua_gettop(L);
    lua_newtable(L);
    upvals = lua_gettop(L);
    // Must not start at 0, because growth works by doubling.
    capacity = 256;
    data = static_cast<char*>(lua_newuserdata(L, capacity));
    buffer = lua_gettop(L);

    writeBytes(kMagic, kMagicSize);
    writeValue(index, true);

    lua_pushlstring(L, data, size);
    // The string takes the lowest working slot and the rest is dropped, a net push of one: with
    // refs at 3, upvals at 4 and the buffer at 5, the string moves from 6 to 3.
    lua_replace(L, refs);
    lua_settop(L, refs);
}

void CPlutoWriter::enter()
{
    // Callers raise depth around nested content, so depths 0 to 199 pass and anything met at 200
    // is refused, even a plain number.
    if (depth >= kMaxDepth)
        luaL_error(L, "pluto: value nested too deeply");
    luaL_checkstack(L, 8, "pluto: stack overflow");
}

void CPlutoWriter::writeBytes(const void* bytes, size_t count)
{
    // size never exceeds capacity, so the subtraction cannot wrap. With 250 of 256 bytes used and
    // 600 to add, 512 leaves only 262 free, so the block grows to 1024.
    if (capacity - size < count) {
        size_t grown = capacity * 2;
        while (grown - size < count)
            grown *= 2;
        // The old block stays referenced until replaced, so a memory error
        // here loses nothing.
        char* next = static_cast<char*>(lua_newuserdata(L, grown));
        std::memcpy(next, data, size);
        lua_replace(L, buffer);
        data = next;
        capacity = grown;
    }
    std::memcpy(data + size, bytes, count);
    size += count;
}

void CPlutoWriter::writeByte(uint8_t value)
{
    writeBytes(&value, 1);
}

void CPlutoWriter::writeU32(uint32_t value)
{
    unsigned char bytes[4];
    storeLittleU32(bytes, value);
    writeBytes(bytes, 4);
}

// Tag and IEEE bits, low word first.
void CPlutoWriter::writeNumber(double number)
{
    uint64_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    writeByte(TAG_NUMBER);
    writeU32(static_cast<uint32_t>(bits));
    writeU32(static_cast<uint32_t>(bits >> 32));
}

void CPlutoWriter::writeString(const char* text, size_t length)
{
    // 0xFFFFFFFF is NO_SOURCE in a prototype, so the longest length is one less.
    if (length > 0xFFFFFFFEu)
        luaL_error(L, "pluto: string too long");
    writeU32(static_cast<uint32_t>(length));
    writeBytes(text, length);
}

// Debug names are missing in chunks loaded from binary with empty names.
void CPlutoWriter::writeName(const TString* name)
{
    if (name)
        writeString(getstr(name), name->tsv.len);
    else
        writeString("", 0);
}

// True with its id when the object at `index` was written before; otherwise
// it gets the next id, in the order the reader will hand them out.
bool CPlutoWriter::findOrRegister(int index, int table, uint32_t& nextId, uint32_t& id)
{
    // A relative index such as -1 would name another slot after the pushes below.
    index = luaAbsIndex(L, index);
    lua_pushvalue(L, index);
    lua_rawget(L, table);
    if (!lua_isnil(L, -1)) {
        id = static_cast<uint32_t>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return true;
    }
    lua_pop(L, 1);
    id = ++nextId;
    lua_pushvalue(L, index);
    lua_pushnumber(L, id);
    lua_rawset(L, table);
    return false;
}

bool CPlutoWriter::writeReference(int index)
{
    uint32_t id = 0;
    if (!findOrRegister(index, refs, nextRef, id))
        return false;
    writeByte(TAG_REF);
    writeU32(id);
    return true;
}

void CPlutoWriter::writeValue(int index, bool checkPermanents)
{
    index = luaAbsIndex(L, index);
    enter();
    int type = lua_type(L, index);
    // Comes before the type switch so that C functions and userdata found in the permanents never
    // reach its errors.
    if (type != LUA_TNIL && checkPermanents) {
        lua_pushvalue(L, index);
        lua_rawget(L, permanents);
        if (!lua_isnil(L, -1)) {
            writeByte(TAG_PERMANENT);
            ++depth;
            // The key itself is not looked up again: a permanents entry mapping 1 to 1 would
            // otherwise recurse up to the depth limit.
            writeValue(-1, false);
            --depth;
            lua_pop(L, 1);
            return;
        }
        lua_pop(L, 1);
    }
    switch (type) {
    case LUA_TNIL:
        writeByte(TAG_NIL);
        return;
    case LUA_TBOOLEAN:
        writeByte(lua_toboolean(L, index) ? TAG_TRUE : TAG_FALSE);
        return;
    case LUA_TNUMBER:
        writeNumber(lua_tonumber(L, index));
        return;
    case LUA_TSTRING: {
        size_t length = 0;
        // Only real strings get here. On a number lua_tolstring would convert the stack slot in
        // place, which would confuse lua_next when the slot holds a table key.
        const char* text = lua_tolstring(L, index, &length);
        writeByte(TAG_STRING);
        writeString(text, length);
        return;
    }
    case LUA_TTABLE:
        // The id is registered before the contents are written, so a table holding itself ends in
        // a reference to its own id instead of endless recursion.
        if (writeReference(index))
            return;
        ++depth;
        writeTable(index);
        --depth;
        return;
    case LUA_TFUNCTION:
        if (lua_iscfunction(L, index))
            luaL_error(L, "pluto: attempt to persist a C function (not in the permanents)");
        if (writeReference(index))
            return;
        ++depth;
        writeFunction(index);
        --depth;
        return;
    case LUA_TTHREAD:
        luaL_error(L, "pluto: attempt to persist a coroutine");
        return;
    default:
        luaL_error(L, "pluto: attempt to persist a %s (not in the permanents)", lua_typename(L, type));
        return;
    }
}

void CPlutoWriter::writeTable(int index)
{
    writeByte(TAG_TABLE);
    if (lua_getmetatable(L, index)) {
        writeValue(-1, true);
        lua_pop(L, 1);
    } else {
        writeByte(TAG_NIL);
    }
    lua_pushnil(L);
    // lua_next needs the key left on the stack, so only the value is popped. TAG_END cannot be
    // mistaken for a key, since no value starts with that tag.
    while (lua_next(L, index)) {
        writeValue(-2, true);
        writeValue(-1, true);
        lua_pop(L, 1);
    }
    writeByte(TAG_END);
}

void CPlutoWriter::writeFunction(int index)
{
    const Closure* cl = static_cast<const Closure*>(lua_topointer(L, index));
    writeByte(TAG_FUNCTION);
    // The prototype holds no references, so the reader may number the function after reading it
    // and still agree with the ids given here.
    writeProto(cl->l.p);

    lua_getfenv(L, index);
    writeValue(-1, true);
    lua_pop(L, 1);

    for (int i = 0; i < cl->l.nupvalues; ++i) {
        UpVal* uv = cl->l.upvals[i];
        uint32_t id = 0;
        // The address identifies the variable: of two closures sharing one, the first writes
        // UPVAL_NEW and the value, the second UPVAL_REF with the same id.
        lua_pushlightuserdata(L, uv);
        bool shared = findOrRegister(-1, upvals, nextUpval, id);
        lua_pop(L, 1);
        if (shared) {
            writeByte(UPVAL_REF);
            writeU32(id);
            continue;
        }
        writeByte(UPVAL_NEW);
        // uv->v points to the live stack slot while the upvalue is open and to its own storage
        // once closed, so the current value is written either way.
        luaA_pushobject(L, uv->v);
        writeValue(-1, true);
        lua_pop(L, 1);
    }
}

void CPlutoWriter::writeProto(const Proto* p)
{
    enter();
    ++depth;
    if (p->source)
        writeString(getstr(p->source), p->source->tsv.len);
    else
        writeU32(NO_SOURCE);
    writeI32(p->linedefined);
    writeI32(p->lastlinedefined);
    writeByte(p->nups);
    writeByte(p->numparams);
    writeByte(p->is_vararg);
    writeByte(p->maxstacksize);

    // A HALT word refers to this prototype's halt table, which the reader
    // will not have: the instruction it saved is written in its place.
    writeU32(static_cast<uint32_t>(p->sizecode));
    for (int pc = 0; pc < p->sizecode; ++pc)
        writeU32(luaG_codeword(p, pc));

    // Constants bypass writeValue, so they are neither looked up in the permanents nor numbered;
    // the reader decodes them with its own switch.
    writeU32(static_cast<uint32_t>(p->sizek));
    for (int i = 0; i < p->sizek; ++i) {
        const TValue* k = &p->k[i];
        switch (ttype(k)) {
        case LUA_TNIL:
            writeByte(TAG_NIL);
            break;
        case LUA_TBOOLEAN:
            writeByte(bvalue(k) ? TAG_TRUE : TAG_FALSE);
            break;
        case LUA_TNUMBER:
            writeNumber(nvalue(k));
            break;
        case LUA_TSTRING:
            writeByte(TAG_STRING);
            writeString(svalue(k), tsvalue(k)->len);
            break;
        default:
            luaL_error(L, "pluto: unexpected constant type");
        }
    }

    writeU32(static_cast<uint32_t>(p->sizep));
    for (int i = 0; i < p->sizep; ++i)
        writeProto(p->p[i]);

    // Stripped chunks have no debug data; their zero counts are still written to keep the reader
    // in step.
    writeU32(static_cast<uint32_t>(p->sizelineinfo));
    for (int i = 0; i < p->sizelineinfo; ++i)
        writeI32(p->lineinfo[i]);

    writeU32(static_cast<uint32_t>(p->sizelocvars));
    for (int i = 0; i < p->sizelocvars; ++i) {
        const LocVar& v = p->locvars[i];
        writeName(v.varname);
        writeI32(v.startpc);
        writeI32(v.endpc);
    }

    writeU32(static_cast<uint32_t>(p->sizeupvalues));
    for (int i = 0; i < p->sizeupvalues; ++i)
        writeName(p->upvalues[i]);
    --depth;
}

} // namespace quorvel
