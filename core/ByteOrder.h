// Little-endian numbers in byte buffers, the order of every file format the engine reads, read and
// written byte by byte so that the host's own order never matters.
#pragma once

#include <cstdint>

namespace quorvel {

constexpr uint32_t loadLittleU32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

constexpr void storeLittleU32(unsigned char* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

} // namespace quorvel
