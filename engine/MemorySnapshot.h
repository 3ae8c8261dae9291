// The framing of an in-memory snapshot of the slot state, as scripts hold it in a string: a mark,
// the body's length and its CRC-32 in front of the archive, so that a cut, altered or foreign
// string is refused before the restore throws away the state it would replace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quorvel {

class CMemory;

class CMemorySnapshot {
public:
    // "QVMS", u32 body length, u32 CRC-32 of the body (both little-endian), then the body.
    static constexpr char MARK[4] = { 'Q', 'V', 'M', 'S' };
    static constexpr size_t HEADER_SIZE = 12;

    static std::string wrap(const CMemory& body);
    // The body of a whole, unaltered snapshot; null otherwise.
    static std::shared_ptr<CMemory> unwrap(const std::string& snapshot);
};

} // namespace quorvel
