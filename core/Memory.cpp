/*
 * Constructors that either allocate a block, never of zero length, or share a given one.
 */
#include "core/Memory.h"

#include <cstring>
#include <utility>

namespace quorvel {

CMemory::CMemory(uint32_t size)
    : data(new char[size == 0 ? 1 : size])
    , size(size)
{
}

CMemory::CMemory(const void* bytes, uint32_t size)
    : CMemory(size)
{
    // With size 0, bytes is never read and may be null.
    if (size != 0)
        std::memcpy(data.get(), bytes, size);
}

CMemory::CMemory(std::shared_ptr<char[]> block, int offset, uint32_t size)
    : data(std::move(block))
    , offset(offset)
    , size(size)
{
}

} // namespace quorvel
