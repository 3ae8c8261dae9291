// The byte format of pluto.persist, shared by its writer and its reader.
//
// A persisted string is the magic, then one value. Tables and Lua functions
// get ids in the order they are first written (from 1), so later mentions
// (shared references, cycles) are written as TAG_REF id. Upvalues get ids of
// their own, so closures that shared an upvalue share it again when read.
// All integers are little-endian.
//
//   value    := tag payload
//   nil/false/true   no payload
//   number   8 bytes (IEEE double)
//   string   u32 length, bytes
//   table    metatable (a value: nil or table), then key value pairs, TAG_END
//   function prototype, environment (a value: table), one upvalue per nups:
//              UPVAL_NEW value | UPVAL_REF u32 id
//   permanent the key (a value) under which the permanents table holds it
//   ref      u32 id of a table or function written before
//
//   prototype := source (u32 length or NO_SOURCE, bytes), linedefined i32,
//     lastlinedefined i32, nups u8, numparams u8, is_vararg u8,
//     maxstacksize u8, u32 n + n code words (u32), u32 n + n constants
//     (nil/false/true/number/string values), u32 n + n prototypes,
//     u32 n + n line numbers (i32), u32 n + n locals (string, startpc i32,
//     endpc i32), u32 n + n upvalue names (string)
#pragma once

#include <cstdint>

namespace quorvel::pluto {

inline constexpr char kMagic[] = "\x1bQPL\x01";
inline constexpr int kMagicSize = 5;

enum Tag : uint8_t {
    TAG_NIL = 0,
    TAG_FALSE = 1,
    TAG_TRUE = 2,
    TAG_NUMBER = 3,
    TAG_STRING = 4,
    TAG_TABLE = 5,
    TAG_FUNCTION = 6,
    TAG_PERMANENT = 7,
    TAG_REF = 8,
    TAG_END = 9,
};

enum UpvalueTag : uint8_t {
    UPVAL_NEW = 0,
    UPVAL_REF = 1,
};

inline constexpr uint32_t NO_SOURCE = 0xFFFFFFFFu;

// Nesting of tables, functions and prototypes, in either direction. Both
// sides recurse on the C stack, and Lua's parser allows no deeper functions.
inline constexpr int kMaxDepth = 200;

} // namespace quorvel::pluto
