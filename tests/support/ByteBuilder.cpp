/*
 * Appends values to one byte vector, lowest byte first; the appending calls return the builder so
 * that they chain. patchU32 then rewrites four bytes already appended, for a value known only
 * later.
 */
#include "tests/support/ByteBuilder.h"

#include "core/Memory.h"

#include <cstring>

namespace quorvel {

CByteBuilder& CByteBuilder::u8(uint8_t value)
{
    bytes.push_back(value);
    return *this;
}

CByteBuilder& CByteBuilder::u32(uint32_t value)
{
    // 0x01020304 goes in as 04 03 02 01, whatever the byte order of the machine.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    return *this;
}

CByteBuilder& CByteBuilder::f32(float value)
{
    // Copies the bit pattern without converting the value: 1.0f is 0x3F800000 and goes in as 00 00
    // 80 3F.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return u32(bits);
}

CByteBuilder& CByteBuilder::text(const std::string& value)
{
    u32(static_cast<uint32_t>(value.size()));
    return raw(value);
}

CByteBuilder& CByteBuilder::raw(const std::string& value)
{
    bytes.insert(bytes.end(), value.begin(), value.end());
    return *this;
}

CByteBuilder& CByteBuilder::raw(const std::vector<uint8_t>& value)
{
    bytes.insert(bytes.end(), value.begin(), value.end());
    return *this;
}

CByteBuilder& CByteBuilder::zeros(size_t count)
{
    bytes.insert(bytes.end(), count, 0);
    return *this;
}

void CByteBuilder::patchU32(size_t at, uint32_t value)
{
    // at() throws when the patch runs past the end.
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

std::shared_ptr<CMemory> CByteBuilder::memory() const
{
    return std::make_shared<CMemory>(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

} // namespace quorvel
