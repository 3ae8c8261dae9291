/*
 * Frames a block of memory as a string with a 12-byte header and takes it out again only if mark,
 * length and checksum all agree. wrap and unwrap must keep the same field order, as neither stores
 * any offsets.
 */
#include "engine/MemorySnapshot.h"

#include "core/Memory.h"

#include <boost/crc.hpp>

#include <cstring>

namespace quorvel {

namespace {

uint32_t crcOf(const void* data, size_t size)
{
    boost::crc_32_type crc;
    crc.process_bytes(data, size);
    return crc.checksum();
}

void putU32(std::string& out, uint32_t value)
{
    // Lowest byte first, whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

uint32_t getU32(const char* bytes)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

} // namespace

std::string CMemorySnapshot::wrap(const CMemory& body)
{
    std::string snapshot(MARK, sizeof MARK);
    putU32(snapshot, body.getSize());
    putU32(snapshot, crcOf(body.getData(), body.getSize()));
    snapshot.append(body.getData(), body.getSize());
    return snapshot;
}

std::shared_ptr<CMemory> CMemorySnapshot::unwrap(const std::string& snapshot)
{
    // The size is tested first, so the header reads below stay inside the string.
    if (snapshot.size() < HEADER_SIZE || std::memcmp(snapshot.data(), MARK, sizeof MARK) != 0)
        return nullptr;
    const uint64_t length = getU32(snapshot.data() + 4);
    // The length must match exactly: a 100-byte body needs a string of 112 bytes. This also bounds
    // the checksum's read.
    if (length != snapshot.size() - HEADER_SIZE)
        return nullptr;
    const char* body = snapshot.data() + HEADER_SIZE;
    if (crcOf(body, length) != getU32(snapshot.data() + 8))
        return nullptr;
    return std::make_shared<CMemory>(body, static_cast<uint32_t>(length));
}

} // namespace quorvel
