// The memory the model runtime asks for. Aligned blocks keep the address of their underlying
// block in the 8 bytes just below the address handed out, so that freeing needs no table.
#pragma once

#include <cstddef>

namespace quorvel {

class CLive2dAllocator {
public:
    virtual ~CLive2dAllocator() = default;

    // Null when the system has no memory for size bytes.
    virtual void* allocate(size_t size);
    virtual void deallocate(void* memory);
    // Null for alignment 0, for a size whose padded total does not fit in size_t, and when the
    // allocation fails.
    virtual void* allocateAligned(size_t size, size_t alignment);
    // Takes only what allocateAligned returned (or null).
    virtual void deallocateAligned(void* alignedMemory);
};

// The one allocator given to the runtime; it lives for the whole program.
CLive2dAllocator& live2dAllocator();

} // namespace quorvel
