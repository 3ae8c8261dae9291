// Writes a Lua value in the format of PlutoFormat.h (pluto.persist).
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
struct Proto;
union TString;

namespace quorvel {

// Lua errors leave through longjmp, so this object owns nothing that needs a
// destructor: its buffer and bookkeeping tables live on the Lua stack.
class CPlutoWriter {
public:
    // permanents: stack index of the table value -> key.
    CPlutoWriter(lua_State* L, int permanents);

    // Pushes the persisted form of the value at `index` as a Lua string.
    void persist(int index);

private:
    void writeValue(int index, bool checkPermanents);
    void writeTable(int index);
    void writeFunction(int index);
    void writeProto(const Proto* p);
    bool findOrRegister(int index, int table, uint32_t& nextId, uint32_t& id);
    bool writeReference(int index);
    void writeName(const TString* name);
    void writeBytes(const void* data, size_t size);
    void writeByte(uint8_t value);
    void writeU32(uint32_t value);
    void writeI32(int32_t value) { writeU32(static_cast<uint32_t>(value)); }
    void writeNumber(double number);
    void writeString(const char* data, size_t size);
    void enter();

    lua_State* L;
    int permanents;
    int refs = 0;  // object -> id
    int upvals = 0;  // UpVal* (light userdata) -> id
    int buffer = 0;  // the userdata holding `data`
    char* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    uint32_t nextRef = 0;
    uint32_t nextUpval = 0;
    int depth = 0;
};

} // namespace quorvel
