#include "live2d/Live2dAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quorvel {

void* CLive2dAllocator::allocate(size_t size)
{
    return std::malloc(size);
}

void CLive2dAllocator::deallocate(void* memory)
{
    std::free(memory);
}

void* CLive2dAllocator::allocateAligned(size_t size, size_t alignment)
{
    // Room for the stored address (8 bytes) and for moving up by at most alignment - 1. The padding
    // is added in the width of size_t with an overflow check: a 32-bit sum would wrap for a huge
    // alignment and hand out a block too small for the request.
    constexpr size_t header = sizeof(void*);
    static_assert(header == 8);
    if (alignment == 0)
        return nullptr;
    constexpr size_t limit = std::numeric_limits<size_t>::max();
    if (size > limit - header || alignment - 1 > limit - header - size)
        return nullptr;
    void* raw = allocate(size + header + (alignment - 1));
    if (!raw)
        return nullptr;
    uintptr_t aligned = reinterpret_cast<uintptr_t>(raw) + header;
    if (aligned % alignment != 0)
        aligned += alignment - aligned % alignment;
    std::memcpy(reinterpret_cast<void*>(aligned - header), &raw, header);
    return reinterpret_cast<void*>(aligned);
}

void CLive2dAllocator::deallocateAligned(void* alignedMemory)
{
    if (!alignedMemory)
        return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<uint8_t*>(alignedMemory) - sizeof(void*), sizeof(void*));
    deallocate(raw);
}

CLive2dAllocator& live2dAllocator()
{
    static CLive2dAllocator instance;
    return instance;
}

} // namespace quorvel
