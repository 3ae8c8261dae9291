/*
 * Collects written bytes in a list of growing chunks, joins them into one block on request, and
 * reads sequentially from a single block. Writing and reading share one position, so a stream is
 * used in one direction at a time: write, flatten, then attach a block to read from its start. A
 * write that would take the position past 32 bits sets a sticky overflow flag, after which appends
 * do nothing and flatten fails until the stream is cleared.
 */
#include "core/BinaryStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quorvel {

CBinaryStream::CBinaryStream() = default;

CBinaryStream::CBinaryStream(uint32_t minimumChunkSize)
    : minimumChunkSize(minimumChunkSize)
{
}

void CBinaryStream::write(const void* bytes, int n)
{
    append(bytes, n > 0 ? static_cast<uint64_t>(n) : uint64_t(0));
}

void CBinaryStream::append(const void* bytes, uint64_t n)
{
    if (overflowed || n == 0)
        return;
    // Refused whole, before any byte is copied: at position 4294967290 there is room for 5 more
    // bytes, so 6 set the flag.
    if (n > UINT32_MAX - uint64_t(position)) {
        overflowed = true;
        return;
    }
    const char* source = static_cast<const char*>(bytes);
    uint32_t left = static_cast<uint32_t>(n);
    while (left > 0) {
        if (lastChunkFree == 0) {
            // Doubling keeps large archives (saves with their backlog) from being copied again and
            // again; computed in 64 bits, as doubling a chunk past 2 GiB would wrap.
            uint64_t size = std::max<uint64_t>({ uint64_t(lastChunkUsed) * 2, left, minimumChunkSize });
            // The cap still holds what is left, itself a 32-bit count. With a minimum of 16, a
            // first write of 40 bytes gets a chunk of 40, and the next byte one of 80.
            size = std::min<uint64_t>(size, UINT32_MAX);
            chunks.push_back(std::make_shared<CMemory>(static_cast<uint32_t>(size)));
            lastChunkUsed = 0;
            lastChunkFree = static_cast<uint32_t>(size);
        }
        uint32_t part = std::min(left, lastChunkFree);
        std::memcpy(chunks.back()->getData() + lastChunkUsed, source, part);
        source += part;
        left -= part;
        position += part;
        lastChunkUsed += part;
        lastChunkFree -= part;
    }
}

std::shared_ptr<CMemory> CBinaryStream::flatten()
{
    if (chunks.empty())
        return nullptr;
    // Earlier chunks are full, so trimming the last makes the sizes add up to the bytes written.
    // Zeroing the free count sends a later append to a new chunk instead of past the trimmed end.
    chunks.back()->setSize(lastChunkUsed);
    lastChunkFree = 0;
    uint64_t total = 0;
    for (const auto& chunk : chunks)
        total += chunk->getSize();
    // The block's size is a u32: a cut size would be overrun by the copies below.
    if (overflowed || total > UINT32_MAX) {
        overflowed = true;
        return nullptr;
    }
    auto block = std::make_shared<CMemory>(static_cast<uint32_t>(total));
    char* target = block->getData();
    for (const auto& chunk : chunks) {
        std::memcpy(target, chunk->getData(), chunk->getSize());
        target += chunk->getSize();
    }
    readBuffer = block;
    return block;
}

void CBinaryStream::attach(std::shared_ptr<CMemory> buffer)
{
    // The buffer is held by value, so it survives clear() even if it is this stream's own block.
    clear();
    readBuffer = std::move(buffer);
    position = 0;
}

void CBinaryStream::clear()
{
    chunks.clear();
    readBuffer.reset();
    position = 0;
    lastChunkUsed = 0;
    lastChunkFree = 0;
    overflowed = false;
}

uint32_t CBinaryStream::remaining() const
{
    uint32_t size = getReadSize();
    // The position can lie past the end, where a plain subtraction would wrap to a huge count.
    return position < size ? size - position : 0;
}

// All or nothing: a short read fails without moving the position. Zero bytes succeed even with no
// buffer, hence the guarded copy.
bool CBinaryStream::read(void* out, uint32_t n)
{
    if (remaining() < n)
        return false;
    if (n != 0)
        std::memcpy(out, readBuffer->getData() + position, n);
    position += n;
    return true;
}

const char* CBinaryStream::current() const
{
    return readBuffer ? readBuffer->getData() + std::min(position, readBuffer->getSize()) : nullptr;
}

} // namespace quorvel
