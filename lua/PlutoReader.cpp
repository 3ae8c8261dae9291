#include "lua/PlutoReader.h"

#include "core/ByteOrder.h"

#include "lua/LuaInternals.h"
#include "lua/PlutoFormat.h"

#include <climits>
#include <cstring>

namespace quorvel {

using namespace pluto;

CPlutoReader::CPlutoReader(lua_State* state, int permanentsIndex, const char* data, size_t size)
    : L(state)
    , permanents(luaAbsIndex(state, permanentsIndex))
    , cursor(reinterpret_cast<const uint8_t*>(data))
    , remaining(size)
{
}

void CPlutoReader::fail(const char* what)
{
    luaL_error(L, "pluto: %s", what);
    // luaL_error does not return; this keeps the compiler informed.
    __builtin_unreachable();
}

void CPlutoReader::unpersist()
{
    luaL_checkstack(L, 8, "pluto: stack overflow");
    if (remaining < static_cast<size_t>(kMagicSize) || std::memcmp(cursor, kMagic, kMagicSize) != 0)
        fail("not a persisted value");
    cursor += kMagicSize;
    remaining -= kMagicSize;

    lua_newtable(L);
    refs = lua_gettop(L);
    lua_newtable(L);
    upvals = lua_gettop(L);
    readValue();
    if (remaining != 0)
        fail("bytes after the value");
    lua_replace(L, refs);
    lua_settop(L, refs);
}

void CPlutoReader::enter()
{
    if (depth >= kMaxDepth)
        fail("value nested too deeply");
    luaL_checkstack(L, 8, "pluto: stack overflow");
}

const char* CPlutoReader::take(size_t count)
{
    if (count > remaining)
        fail("truncated data");
    const char* bytes = reinterpret_cast<const char*>(cursor);
    cursor += count;
    remaining -= count;
    return bytes;
}

void CPlutoReader::readBytes(void* out, size_t count)
{
    std::memcpy(out, take(count), count);
}

uint8_t CPlutoReader::readByte()
{
    uint8_t value = 0;
    readBytes(&value, 1);
    return value;
}

uint32_t CPlutoReader::readU32()
{
    unsigned char b[4] = {};
    readBytes(b, 4);
    return loadLittleU32(b);
}

double CPlutoReader::readNumber()
{
    uint64_t low = readU32();
    uint64_t bits = low | uint64_t(readU32()) << 32;
    double number;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

// A count of elements each taking at least `minBytesEach` bytes, refused
// when the remaining bytes cannot hold them, so no allocation is sized by
// an unchecked field.
int CPlutoReader::readCount(size_t minBytesEach)
{
    uint64_t count = readU32();
    if (count > INT_MAX || count * minBytesEach > remaining)
        fail("count larger than the data");
    return static_cast<int>(count);
}

// Made without stepping the collector (see readProto).
TString* CPlutoReader::readString()
{
    uint32_t length = readU32();
    return luaS_newlstr(L, take(length), length);
}

void CPlutoReader::readValue()
{
    enter();
    uint8_t tag = readByte();
    switch (tag) {
    case TAG_NIL:
        lua_pushnil(L);
        return;
    case TAG_FALSE:
    case TAG_TRUE:
        lua_pushboolean(L, tag == TAG_TRUE);
        return;
    case TAG_NUMBER:
        lua_pushnumber(L, readNumber());
        return;
    case TAG_STRING: {
        uint32_t length = readU32();
        lua_pushlstring(L, take(length), length);
        return;
    }
    case TAG_TABLE:
        ++depth;
        readTable();
        --depth;
        return;
    case TAG_FUNCTION:
        ++depth;
        readFunction();
        --depth;
        return;
    case TAG_PERMANENT:
        ++depth;
        readValue();
        --depth;
        lua_rawget(L, permanents);
        if (lua_isnil(L, -1))
            fail("unknown permanent");
        return;
    case TAG_REF: {
        uint32_t id = readU32();
        if (id == 0 || id > nextRef)
            fail("bad reference");
        lua_rawgeti(L, refs, static_cast<int>(id));
        return;
    }
    default:
        fail("bad value tag");
    }
}

void CPlutoReader::readTable()
{
    lua_newtable(L);
    int table = lua_gettop(L);
    if (nextRef >= INT_MAX)
        fail("too many objects");
    lua_pushvalue(L, table);
    lua_rawseti(L, refs, static_cast<int>(++nextRef));

    readValue();
    if (!lua_isnil(L, -1) && !lua_istable(L, -1))
        fail("metatable is not a table");
    int metatable = lua_gettop(L);

    for (;;) {
        if (remaining == 0)
            fail("truncated data");
        if (*cursor == TAG_END) {
            ++cursor;
            --remaining;
            break;
        }
        readValue();
        readValue();
        // A nil or NaN key raises Lua's own error here.
        lua_rawset(L, table);
    }
    if (lua_istable(L, metatable))
        lua_setmetatable(L, table);
    else
        lua_pop(L, 1);
}

void CPlutoReader::readFunction()
{
    Proto* p = readProto(nullptr);
    // Anchor the prototype in a closure on the stack before anything else
    // can step the collector. Its upvalues start fresh and closed, so the
    // closure is complete whenever the collector looks at it.
    Closure* cl = luaF_newLclosure(L, p->nups, hvalue(gt(L)));
    cl->l.p = p;
    for (int i = 0; i < p->nups; ++i)
        cl->l.upvals[i] = nullptr;
    for (int i = 0; i < p->nups; ++i)
        cl->l.upvals[i] = luaF_newupval(L);
    TValue value;
    setclvalue(L, &value, cl);
    luaA_pushobject(L, &value);
    int function = lua_gettop(L);

    if (nextRef >= INT_MAX)
        fail("too many objects");
    lua_pushvalue(L, function);
    lua_rawseti(L, refs, static_cast<int>(++nextRef));

    readValue();
    if (!lua_istable(L, -1))
        fail("function environment is not a table");
    lua_setfenv(L, function);

    for (int i = 0; i < p->nups; ++i) {
        uint8_t tag = readByte();
        if (tag == UPVAL_REF) {
            uint32_t id = readU32();
            if (id == 0 || id > nextUpval)
                fail("bad upvalue reference");
            lua_rawgeti(L, upvals, static_cast<int>(id));
            UpVal* uv = static_cast<UpVal*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            cl->l.upvals[i] = uv;
            luaC_objbarrier(L, cl, uv);
        } else if (tag == UPVAL_NEW) {
            UpVal* uv = luaF_newupval(L);
            cl->l.upvals[i] = uv;
            luaC_objbarrier(L, cl, uv);
            if (nextUpval >= INT_MAX)
                fail("too many objects");
            lua_pushlightuserdata(L, uv);
            lua_rawseti(L, upvals, static_cast<int>(++nextUpval));
            readValue();
            setobj(L, uv->v, L->top - 1);
            luaC_barrier(L, uv, L->top - 1);
            lua_pop(L, 1);
        } else {
            fail("bad upvalue tag");
        }
    }
}

// Builds a prototype with the VM's own allocators, which never step the
// collector, so the unanchored prototype and its strings cannot be freed
// while it is read. Sizes are set together with their arrays and every slot
// is cleared first, so a prototype abandoned by an error is freed cleanly.
Proto* CPlutoReader::readProto(TString* parentSource)
{
    enter();
    ++depth;
    Proto* p = luaF_newproto(L);

    // Error messages read the source unchecked, so a function always gets
    // one: its parent's, or "=?" as for a binary chunk without a name.
    uint32_t sourceLength = readU32();
    if (sourceLength != NO_SOURCE) {
        p->source = luaS_newlstr(L, take(sourceLength), sourceLength);
    } else {
        p->source = parentSource ? parentSource : luaS_newliteral(L, "=?");
    }
    p->linedefined = readI32();
    p->lastlinedefined = readI32();
    p->nups = readByte();
    p->numparams = readByte();
    p->is_vararg = readByte();
    p->maxstacksize = readByte();

    int n = readCount(4);
    p->code = luaM_newvector(L, n, Instruction);
    p->sizecode = n;
    for (int i = 0; i < n; ++i)
        p->code[i] = readU32();

    n = readCount(1);
    p->k = luaM_newvector(L, n, TValue);
    p->sizek = n;
    for (int i = 0; i < n; ++i)
        setnilvalue(&p->k[i]);
    for (int i = 0; i < n; ++i) {
        TValue* k = &p->k[i];
        uint8_t tag = readByte();
        switch (tag) {
        case TAG_NIL:
            break;
        case TAG_FALSE:
        case TAG_TRUE:
            setbvalue(k, tag == TAG_TRUE);
            break;
        case TAG_NUMBER:
            setnvalue(k, readNumber());
            break;
        case TAG_STRING:
            setsvalue(L, k, readString());
            break;
        default:
            fail("bad constant");
        }
    }

    n = readCount(1);
    p->p = luaM_newvector(L, n, Proto*);
    p->sizep = n;
    for (int i = 0; i < n; ++i)
        p->p[i] = nullptr;
    for (int i = 0; i < n; ++i)
        p->p[i] = readProto(p->source);

    n = readCount(4);
    p->lineinfo = luaM_newvector(L, n, int);
    p->sizelineinfo = n;
    for (int i = 0; i < n; ++i)
        p->lineinfo[i] = readI32();

    n = readCount(12);
    p->locvars = luaM_newvector(L, n, LocVar);
    p->sizelocvars = n;
    for (int i = 0; i < n; ++i)
        p->locvars[i].varname = nullptr;
    for (int i = 0; i < n; ++i) {
        p->locvars[i].varname = readString();
        p->locvars[i].startpc = readI32();
        p->locvars[i].endpc = readI32();
    }

    n = readCount(4);
    p->upvalues = luaM_newvector(L, n, TString*);
    p->sizeupvalues = n;
    for (int i = 0; i < n; ++i)
        p->upvalues[i] = nullptr;
    for (int i = 0; i < n; ++i)
        p->upvalues[i] = readString();

    // The same check a binary chunk must pass; a HALT word fails it, since
    // a rebuilt prototype has no halt table.
    if (!luaG_checkcode(p))
        fail("bad code");
    --depth;
    return p;
}

} // namespace quorvel
