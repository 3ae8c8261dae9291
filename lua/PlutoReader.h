// Reads a value written by CPlutoWriter (pluto.unpersist). The bytes are
// outside input: every count and length is checked against what remains
// before anything is allocated, so a bad file cannot make the reader itself
// read or allocate out of bounds. Rebuilt functions carry code, though, and
// Lua 5.1's code checker is known to let crafted bytecode through: persisted
// text from outside is as trusted as a binary chunk, and may do anything the
// state's code can. Only unpersist what this engine wrote.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
struct Proto;
union TString;

namespace quorvel {

// Lua errors leave through longjmp, so this object owns nothing that needs a
// destructor; its bookkeeping tables live on the Lua stack.
class CPlutoReader {
public:
    // permanents: stack index of the table key -> value. The bytes must stay
    // alive (on the Lua stack) while the reader runs.
    CPlutoReader(lua_State* L, int permanents, const char* data, size_t size);

    // Pushes the value, or raises a Lua error.
    void unpersist();

private:
    void readValue();
    void readTable();
    void readFunction();
    Proto* readProto(TString* parentSource);
    const char* take(size_t count);
    void readBytes(void* out, size_t count);
    uint8_t readByte();
    uint32_t readU32();
    int32_t readI32() { return static_cast<int32_t>(readU32()); }
    double readNumber();
    TString* readString();
    int readCount(size_t minBytesEach);
    void enter();
    [[noreturn]] void fail(const char* what);

    lua_State* L;
    int permanents;
    const uint8_t* cursor;
    size_t remaining;
    int refs = 0;  // id -> table or function
    int upvals = 0;  // id -> UpVal* (light userdata)
    uint32_t nextRef = 0;
    uint32_t nextUpval = 0;
    int depth = 0;
};

} // namespace quorvel
